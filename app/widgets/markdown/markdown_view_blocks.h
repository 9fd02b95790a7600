#pragma once

#include "markdown_block_model.h"

#include <QtQml/qqmlregistration.h>

// The block model of the markdown core as a type of the QML module.
class MarkdownViewBlocks : public MarkdownBlockModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit MarkdownViewBlocks(QObject *parent = nullptr)
        : MarkdownBlockModel(parent) {}
};
