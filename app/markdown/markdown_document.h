#pragma once

#include "markdown_generator.h"

// The blocks of a text that changes, mostly by growing while a reply
// streams in. The text is kept as runs of blocks that later text cannot
// change (see MarkdownPrescan); an update parses again only from the start
// of the last run that is not known to be unchanged, so the cost of one
// streamed piece follows the length of the last run, not of the reply.
class MarkdownDocument {
public:
    explicit MarkdownDocument(MarkdownConfig config = MarkdownConfig::chat());

    struct KeyedBlock {
        quint64 key = 0; // stays while the block's view may be kept
        MarkdownBlock block;
    };

    // Blocks before `first` are untouched; from `first` on, `before` were
    // replaced by `after`. A block in `after` keeps the key of the block at
    // the same place in `before` while the kinds up to it agree.
    struct Change {
        qsizetype first = 0;
        QList<KeyedBlock> before;
        QList<KeyedBlock> after;
    };

    Change setText(const QString &text);
    const QString &text() const { return m_text; }
    const MarkdownGenerator &generator() const { return m_generator; }

    qsizetype blockCount() const;
    QList<KeyedBlock> blocks() const;
    // How many runs the text is split into (for tests of the splitting).
    qsizetype runCount() const { return m_runs.size(); }

private:
    struct Run {
        qsizetype start = 0; // bytes in m_source
        qsizetype end = 0;
        QList<KeyedBlock> blocks;
        bool definesLinks = false;
    };

    MarkdownGenerator m_generator;
    QString m_text;
    QByteArray m_source; // normalized UTF-8 of m_text
    QList<Run> m_runs;
    quint64 m_nextKey = 1;
};
