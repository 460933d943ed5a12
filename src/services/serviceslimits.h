#pragma once

#include <QtGlobal>

namespace lumenbox {

// Bounds on the services file. It comes from an update server, so it is read as
// hostile input; a real services document is a few tens of KiB with about a
// thousand nodes. Every bound holds for the whole decoding: declared sizes are
// checked but never used to allocate, buffers grow as data actually arrives and
// reading stops as soon as a bound is passed.

// The services document: the first entry of the archive, and a plain services
// document given in place of a services file.
constexpr qsizetype kMaxServicesDocument = 8 << 20;

// The services file and the archive it holds (the container's payload after
// decrypting and inflating): the document plus room for the container header
// and the archive's local headers and directory.
constexpr qsizetype kMaxServicesFile = kMaxServicesDocument + (1 << 20);

// Nodes of the parsed services document (elements, attributes, text, CDATA
// sections, comments), counted while parsing, so a document of many tiny
// elements is stopped before its tree takes hundreds of megabytes.
constexpr qsizetype kMaxServicesNodes = 200000;

} // namespace lumenbox
