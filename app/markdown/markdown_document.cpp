#include "markdown_document.h"

#include <cstring>

MarkdownDocument::MarkdownDocument(MarkdownConfig config)
    : m_generator(std::move(config)) {}

qsizetype MarkdownDocument::blockCount() const {
    qsizetype count = 0;
    for (const Run &run : m_runs)
        count += run.blocks.size();
    return count;
}

QList<MarkdownDocument::KeyedBlock> MarkdownDocument::blocks() const {
    QList<KeyedBlock> all;
    for (const Run &run : m_runs)
        all += run.blocks;
    return all;
}

MarkdownDocument::Change MarkdownDocument::setText(const QString &text) {
    Change change;
    if (text == m_text) {
        change.first = blockCount();
        return change;
    }

    // Runs whose bytes are unchanged survive, except the last of them: the
    // line after a run decides where it ends, and that line may be new.
    qsizetype same = 0;
    // Compared as raw memory: a streamed piece should cost no more at the end
    // of a long reply than at its start.
    const bool grown = !m_text.isEmpty() && text.size() > m_text.size() &&
                       std::memcmp(text.constData(), m_text.constData(),
                                   std::size_t(m_text.size()) * sizeof(QChar)) == 0;
    if (grown) {
        // A "\r" that ended the old text may start a "\r\n" pair.
        const bool pairedReturn = m_text.endsWith(u'\r') && text.at(m_text.size()) == u'\n';
        m_source += MarkdownPrescan::normalize(
            QStringView(text).sliced(m_text.size() + (pairedReturn ? 1 : 0)));
        same = m_runs.size();
    } else {
        const QByteArray source = MarkdownPrescan::normalize(text);
        while (same < m_runs.size() && m_runs[same].end <= source.size() &&
               QByteArrayView(source).sliced(m_runs[same].start,
                                             m_runs[same].end - m_runs[same].start) ==
                   QByteArrayView(m_source).sliced(m_runs[same].start,
                                                   m_runs[same].end - m_runs[same].start))
            ++same;
        m_source = source;
    }
    m_text = text;

    qsizetype keep = std::max<qsizetype>(0, same - 1);
    for (qsizetype i = 0; i < keep; ++i)
        if (m_runs[i].definesLinks)
            keep = 0;

    qsizetype start = keep < m_runs.size() ? m_runs[keep].start : 0;
    QByteArray marked = MarkdownPrescan::markFootnotes(m_source.sliced(start));
    MarkdownPrescan::Result scan = MarkdownPrescan::scan(marked);
    if (scan.definesLinks && keep > 0) {
        // Link definitions reach back into earlier runs.
        keep = 0;
        start = 0;
        marked = MarkdownPrescan::markFootnotes(m_source);
        scan = MarkdownPrescan::scan(marked);
    }
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        if (i < keep)
            change.first += m_runs[i].blocks.size();
        else
            change.before += m_runs[i].blocks;
    }
    m_runs.resize(keep);
    for (qsizetype i = 0; i < scan.runStarts.size(); ++i) {
        const qsizetype runStart = scan.runStarts[i];
        const qsizetype runEnd =
            i + 1 < scan.runStarts.size() ? scan.runStarts[i + 1] : marked.size();
        Run run{start + runStart, start + runEnd, {}, scan.definesLinks};
        for (MarkdownBlock &block : m_generator.buildRun(marked, runStart, runEnd, scan.math)) {
            const qsizetype at = change.after.size();
            const bool sameKind =
                at < change.before.size() && change.before[at].block.kind == block.kind &&
                (at == 0 || change.after[at - 1].key == change.before[at - 1].key);
            const quint64 key = sameKind ? change.before[at].key : m_nextKey++;
            run.blocks.append({key, std::move(block)});
            change.after.append(run.blocks.last());
        }
        m_runs.append(std::move(run));
    }
    return change;
}
