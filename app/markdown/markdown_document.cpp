/*
 * Keeps a Markdown text as consecutive runs of parsed blocks and reports, on each update, which
 * blocks were replaced. setText compares the new text with the old one, keeps runs that cannot
 * have changed, reparses the rest with the generator, and gives each new block a key, reusing old
 * keys where kinds line up. Readers go through runOf to find the run that holds a block index.
 * blocksOf reparses a released run on demand, while hold and letGoOfOldRuns keep at most
 * m_heldRuns runs' blocks in memory, releasing the least recently read first.
 */
#include "markdown_document.h"

#include <algorithm>
#include <cstring>
#include <utility>

// At least one run is always held, even when 0 or a negative count is passed.
MarkdownDocument::MarkdownDocument(MarkdownConfig config, qsizetype heldRuns)
    : m_generator(std::move(config))
    , m_heldRuns(std::max<qsizetype>(1, heldRuns)) {}

// Runs are stored in order of firstBlock, so upper_bound finds the first run that starts after the
// index, and the run before it holds the block. With firstBlocks 0, 3 and 7, index 5 gives the run
// at 3, at offset 2.
const MarkdownDocument::Run &MarkdownDocument::runOf(qsizetype blockIndex) const {
    Q_ASSERT(blockIndex >= 0 && blockIndex < m_blockCount);
    const auto after =
        std::upper_bound(m_runs.begin(), m_runs.end(), blockIndex,
                         [](qsizetype index, const Run &run) { return index < run.firstBlock; });
    return *(after - 1);
}

quint64 MarkdownDocument::keyAt(qsizetype index) const {
    const Run &run = runOf(index);
    return run.stubs.at(index - run.firstBlock).key;
}

MarkdownBlock::Kind MarkdownDocument::kindAt(qsizetype index) const {
    const Run &run = runOf(index);
    return run.stubs.at(index - run.firstBlock).kind;
}

int MarkdownDocument::equationNumbersAt(qsizetype index) const {
    const Run &run = runOf(index);
    return run.stubs.at(index - run.firstBlock).equationNumbers;
}

// Reading a released run parses and holds it and may release other runs, so the returned reference
// lasts only until another run is read or the text is set.
const MarkdownBlock &MarkdownDocument::blockAt(qsizetype index) const {
    const Run &run = runOf(index);
    return blocksOf(run).at(index - run.firstBlock);
}

QList<MarkdownDocument::KeyedBlock> MarkdownDocument::blocks() const {
    QList<KeyedBlock> all;
    for (const Run &run : m_runs) {
        // Released runs are parsed into a temporary copy here, so listing every block does not
        // change which runs are held.
        const QList<MarkdownBlock> blocks = run.held ? run.blocks : parse(run, m_source);
        for (qsizetype i = 0; i < blocks.size(); ++i)
            all.append({run.stubs.at(i).key, blocks.at(i)});
    }
    return all;
}

qsizetype MarkdownDocument::heldRunCount() const {
    return std::count_if(m_runs.begin(), m_runs.end(), [](const Run &run) { return run.held; });
}

// A run parses alone to the blocks it had inside the whole text.
QList<MarkdownBlock> MarkdownDocument::parse(const Run &run, const QByteArray &source) const {
    const QByteArray marked =
        MarkdownPrescan::markFootnotes(source.sliced(run.start, run.end - run.start));
    return m_generator.buildRun(marked, 0, marked.size(), MarkdownPrescan::scan(marked).math);
}

// The mutable members let a const reader refresh lastUse or hold a reparsed run. Letting go
// happens after holding, so the fresh run counts as the newest.
const QList<MarkdownBlock> &MarkdownDocument::blocksOf(const Run &run) const {
    if (run.held) {
        run.lastUse = ++m_uses;
    } else {
        hold(run, parse(run, m_source));
        letGoOfOldRuns();
    }
    return run.blocks;
}

void MarkdownDocument::hold(const Run &run, QList<MarkdownBlock> blocks) const {
    run.blocks = std::move(blocks);
    run.held = true;
    run.lastUse = ++m_uses;
}

void MarkdownDocument::letGoOfOldRuns() const {
    QList<const Run *> held;
    for (const Run &run : m_runs) {
        if (run.held)
            held << &run;
    }
    if (held.size() <= m_heldRuns)
        return;
    // nth_element moves the least recently used held runs ahead of oldest. With 20 held and a
    // limit of 16, the four oldest lose their blocks but keep their stubs.
    const auto oldest = held.begin() + (held.size() - m_heldRuns);
    std::nth_element(held.begin(), oldest, held.end(),
                     [](const Run *a, const Run *b) { return a->lastUse < b->lastUse; });
    for (auto it = held.begin(); it != oldest; ++it) {
        (*it)->blocks = {};
        (*it)->held = false;
    }
}

MarkdownDocument::Change MarkdownDocument::setText(const QString &text) {
    Change change;
    // Setting the same text changes nothing; it is reported as an empty change that starts after
    // the last block.
    if (text == m_text) {
        change.first = m_blockCount;
        return change;
    }

    // Runs whose bytes are unchanged survive, except the last of them: the
    // line after a run decides where it ends, and that line may be new.
    qsizetype same = 0;
    // Compared as raw memory: a streamed piece should cost no more at the end
    // of a long reply than at its start.
    QByteArray previousSource; // what the runs from before point into, once replaced
    // The text counts as grown when the old text is a strict prefix of the new one. Then only the
    // new tail is normalized and appended, and every old run keeps its byte offsets.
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
        // Otherwise the whole text is normalized, and runs are kept while their byte range still
        // exists and holds the same bytes as before.
        while (same < m_runs.size() && m_runs[same].end <= source.size() &&
               QByteArrayView(source).sliced(m_runs[same].start,
                                             m_runs[same].end - m_runs[same].start) ==
                   QByteArrayView(m_source).sliced(m_runs[same].start,
                                                   m_runs[same].end - m_runs[same].start))
            ++same;
        // The old source is kept so that runs being replaced can still be reparsed from the
        // offsets they were built on.
        previousSource = std::exchange(m_source, source);
    }
    m_text = text;

    // Example: five runs after growth give same = 5 and keep = 4, so runs 0 to 3 stay and parsing
    // restarts at the start of run 4. A kept run that defines links forces the whole text to be
    // parsed again.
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
        const Run &run = m_runs.at(i);
        if (i < keep) {
            change.first += run.stubs.size();
            continue;
        }
        // Replaced runs supply the before list. A released run is reparsed from the source its
        // offsets point into; a grown source still starts with the old bytes.
        const QList<MarkdownBlock> blocks =
            run.held ? run.blocks : parse(run, grown ? m_source : previousSource);
        for (qsizetype b = 0; b < blocks.size(); ++b)
            change.before.append({run.stubs.at(b).key, blocks.at(b)});
    }
    m_runs.resize(keep);
    m_blockCount = change.first;
    for (qsizetype i = 0; i < scan.runStarts.size(); ++i) {
        const qsizetype runStart = scan.runStarts[i];
        const qsizetype runEnd =
            i + 1 < scan.runStarts.size() ? scan.runStarts[i + 1] : marked.size();
        Run run;
        run.start = start + runStart;
        run.end = start + runEnd;
        run.firstBlock = m_blockCount;
        // Every new run takes this flag from the scan of all the reparsed text, not only from its
        // own bytes.
        run.definesLinks = scan.definesLinks;
        QList<MarkdownBlock> blocks = m_generator.buildRun(marked, runStart, runEnd, scan.math);
        for (const MarkdownBlock &block : std::as_const(blocks)) {
            const qsizetype at = change.after.size();
            // Trace: with before kinds Paragraph, List and after kinds Paragraph, Code, Paragraph,
            // block 0 keeps its key. Block 1 gets a new key because the kinds differ, and block 2
            // gets a new key because the key before it no longer matches.
            const bool sameKind =
                at < change.before.size() && change.before[at].block.kind == block.kind &&
                (at == 0 || change.after[at - 1].key == change.before[at - 1].key);
            const quint64 key = sameKind ? change.before[at].key : m_nextKey++;
            run.stubs.append({key, block.kind, block.equationNumbers()});
            change.after.append({key, block});
        }
        m_blockCount += blocks.size();
        m_runs.append(std::move(run));
        // New runs start out held, and the release pass at the end trims them back to the limit.
        hold(m_runs.last(), std::move(blocks));
    }
    letGoOfOldRuns();
    return change;
}
