#pragma once

#include "markdown_generator.h"

// The blocks of a text that changes, mostly by growing while a reply
// streams in. The text is kept as runs of blocks that later text cannot
// change (see MarkdownPrescan); an update parses again only from the start
// of the last run that is not known to be unchanged, so the cost of one
// streamed piece follows the length of the last run, not of the reply.
//
// A long chat holds many long replies of which the window shows a few
// blocks, so a document holds the blocks of its most recently read runs
// only; the other runs keep their blocks' keys and kinds, and a run is
// parsed again (alone, as it parses the same) when one of its blocks is read.
class MarkdownDocument {
public:
    static constexpr qsizetype defaultHeldRuns = 16;
    explicit MarkdownDocument(MarkdownConfig config = MarkdownConfig::chat(),
                              qsizetype heldRuns = defaultHeldRuns);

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

    qsizetype blockCount() const { return m_blockCount; }
    quint64 keyAt(qsizetype index) const;
    MarkdownBlock::Kind kindAt(qsizetype index) const;
    // How many automatic equation numbers the block's display formulas use,
    // counted once when it is parsed, so that numbering on through a text
    // never parses or lays out its earlier blocks again.
    int equationNumbersAt(qsizetype index) const;
    const MarkdownBlock &blockAt(qsizetype index) const;
    QList<KeyedBlock> blocks() const;
    // How many runs the text is split into, and how many of them hold their
    // blocks (for tests of the splitting and of the memory kept).
    qsizetype runCount() const { return m_runs.size(); }
    qsizetype heldRunCount() const;

private:
    struct BlockStub {
        quint64 key = 0;
        MarkdownBlock::Kind kind = MarkdownBlock::Kind::Paragraph;
        int equationNumbers = 0;
    };
    struct Run {
        qsizetype start = 0; // bytes in m_source
        qsizetype end = 0;
        qsizetype firstBlock = 0;
        QList<BlockStub> stubs;
        bool definesLinks = false;
        // Empty and not held once let go; lastUse orders the held ones.
        mutable QList<MarkdownBlock> blocks;
        mutable bool held = false;
        mutable quint64 lastUse = 0;
    };

    const Run &runOf(qsizetype blockIndex) const;
    QList<MarkdownBlock> parse(const Run &run, const QByteArray &source) const;
    const QList<MarkdownBlock> &blocksOf(const Run &run) const;
    void hold(const Run &run, QList<MarkdownBlock> blocks) const;
    void letGoOfOldRuns() const;

    MarkdownGenerator m_generator;
    qsizetype m_heldRuns;
    QString m_text;
    QByteArray m_source; // normalized UTF-8 of m_text
    QList<Run> m_runs;
    qsizetype m_blockCount = 0;
    quint64 m_nextKey = 1;
    mutable quint64 m_uses = 0;
};
