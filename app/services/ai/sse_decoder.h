#pragma once

#include <string>
#include <string_view>

// Splits a server-sent-event body into lines and hands out the value of every
// "data" field. Lines end at CR LF, LF or CR (a CR LF split across two chunks
// is one line end); "data:" counts with or without a space after the colon;
// comments, other fields and blank lines are skipped. Works on bytes, so a
// UTF-8 character split across chunks reaches the caller whole, inside its line.
class SseDecoder {
public:
    // Calls onData(std::string_view value) for each data line that the bytes
    // complete. The value has surrounding white space removed and is only
    // valid during the call.
    template <class OnData> void feed(std::string_view bytes, OnData &&onData) {
        size_t i = 0;
        if (m_afterCR && !bytes.empty()) {
            m_afterCR = false;
            if (bytes.front() == '\n')
                i = 1;
        }
        size_t start = i;
        for (; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c != '\n' && c != '\r')
                continue;
            const std::string_view part = bytes.substr(start, i - start);
            if (m_pending.empty()) {
                dispatch(part, onData);
            } else {
                m_pending.append(part);
                dispatch(m_pending, onData);
                m_pending.clear();
            }
            if (c == '\r') {
                if (i + 1 < bytes.size()) {
                    if (bytes[i + 1] == '\n')
                        ++i;
                } else {
                    m_afterCR = true;
                }
            }
            start = i + 1;
        }
        if (start < bytes.size())
            m_pending.append(bytes.substr(start));
    }

    // The body has ended: a last line without its line end still counts.
    template <class OnData> void finish(OnData &&onData) {
        if (!m_pending.empty())
            dispatch(m_pending, onData);
        reset();
    }

    // Drops an unfinished line.
    void reset() {
        m_pending.clear();
        m_afterCR = false;
    }

    static std::string_view trimmed(std::string_view text) {
        const auto space = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        };
        while (!text.empty() && space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && space(text.back()))
            text.remove_suffix(1);
        return text;
    }

private:
    template <class OnData> static void dispatch(std::string_view line, OnData &onData) {
        line = trimmed(line);
        if (line.size() >= 5 && line.compare(0, 5, "data:") == 0)
            onData(trimmed(line.substr(5)));
    }

    std::string m_pending;
    bool m_afterCR = false;
};
