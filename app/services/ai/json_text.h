#pragma once

#include "json_view.h"
#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Small bridges between Qt text and JSON: nlohmann for what we write (key
// order is part of the request formats), JsonView for what we read.
namespace JsonText {

inline std::string utf8(const QString &text) {
    return text.toStdString();
}

inline QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Compact text, with broken UTF-8 replaced instead of throwing.
template <class Json> std::string dump(const Json &json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <class Json> QByteArray body(const Json &json) {
    return QByteArray::fromStdString(dump(json));
}

// A JSON text without the white space between its tokens; keys keep their order.
inline QString compact(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            continue;
        }
        out += c;
    }
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

// A provider's error value as one line: its "message" when it has one.
inline QString errorMessage(const JsonView::Value &error) {
    if (error.isString())
        return error.toString();
    if (const JsonView::Value message = error["message"]; message.isString())
        return message.toString();
    return compact(error.raw());
}

} // namespace JsonText
