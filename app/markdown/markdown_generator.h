#pragma once

#include "markdown_block.h"
#include "markdown_config.h"
#include "markdown_prescan.h"

// Turns a message's Markdown (GitHub dialect plus LaTeX math) into its
// top-level blocks, styled by a MarkdownConfig.
class MarkdownGenerator {
public:
    explicit MarkdownGenerator(MarkdownConfig config = MarkdownConfig::chat());

    // Space above and below every top-level block.
    static constexpr double linesMargin = 8;

    const MarkdownConfig &config() const { return m_config; }

    QList<MarkdownBlock> buildBlocks(const QString &text) const;

    // The blocks of the run [start, end) of a footnote-marked text, given the
    // scan of that text (MarkdownPrescan).
    QList<MarkdownBlock> buildRun(const QByteArray &marked, qsizetype start, qsizetype end,
                                  const QList<MarkdownPrescan::Math> &math) const;

private:
    MarkdownConfig m_config;
};
