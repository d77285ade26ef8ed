#pragma once
// The serializer's appending form. SerializeHtmlNode (kivHtml.Dom.h) starts from an empty string;
// a caller that knows about how long the text will be reserves the string first and appends
// here: grown step by step, a megabyte string keeps its old and its new buffer alive at every
// step, beside whatever tree it is written from.
#include <QString>

#include <cstdint>

namespace kivHtml {

class THtmlNode;

// Appends ANode's subtree as SerializeHtmlNode writes it. With a watched text node id, its span
// in AOut (1-based start, length) is reported through the two pointers.
void SerializeHtmlNodeInto(QString &AOut, const THtmlNode *ANode, bool AExport, uint64_t AWatchTextId = 0,
                           qsizetype *AWatchStart = nullptr, qsizetype *AWatchLength = nullptr);

} // namespace kivHtml
