#pragma once

#include <string>
#include <string_view>

// Cuts a JSON array that arrives in pieces ("[{…},\r\n{…}]") into its element
// objects as each one completes. It only tracks nesting and strings; parsing
// an element is the caller's business. Between the elements of the array
// only white space and commas may stand, and the array's closing "]" ends the
// reading. A bare object outside any array counts as one element. Works on
// bytes, so UTF-8 split across chunks stays whole.
class JsonArrayDecoder {
public:
    enum class State {
        Reading,
        Closed,    // the array ended; later bytes are ignored
        Malformed, // something other than an object stood in the array; nothing more is read
    };

    // Calls onElement(std::string_view objectText) for each element that the
    // bytes complete; the text is only valid during the call.
    template <class OnElement> void feed(std::string_view bytes, OnElement &&onElement) {
        if (m_state != State::Reading)
            return;
        size_t start = m_inElement ? 0 : std::string_view::npos;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (m_inString) {
                if (m_escaped)
                    m_escaped = false;
                else if (c == '\\')
                    m_escaped = true;
                else if (c == '"')
                    m_inString = false;
                continue;
            }
            if (m_inArray && !m_inElement && m_depth == 1) {
                switch (c) {
                case '{':
                    break; // an element starts: read below
                case ']':
                    m_depth = 0;
                    m_state = State::Closed;
                    return;
                case ',':
                case ' ':
                case '\t':
                case '\r':
                case '\n':
                    continue;
                default:
                    m_state = State::Malformed;
                    return;
                }
            }
            switch (c) {
            case '"':
                m_inString = true;
                break;
            case '{':
            case '[':
                if (!m_inElement && (c == '{' && m_depth == elementDepth())) {
                    m_inElement = true;
                    start = i;
                }
                ++m_depth;
                break;
            case '}':
            case ']':
                if (m_depth > 0)
                    --m_depth;
                if (m_inElement && m_depth == elementDepth()) {
                    m_inElement = false;
                    const std::string_view tail = bytes.substr(start, i + 1 - start);
                    if (m_pending.empty()) {
                        onElement(tail);
                    } else {
                        m_pending.append(tail);
                        onElement(std::string_view(m_pending));
                        m_pending.clear();
                    }
                    start = std::string_view::npos;
                }
                break;
            default:
                break;
            }
            if (!m_inElement && m_depth == 1 && c == '[')
                m_inArray = true;
        }
        if (m_inElement && start != std::string_view::npos)
            m_pending.append(bytes.substr(start));
    }

    State state() const { return m_state; }
    // Whether the body is an array (rather than bare objects).
    bool inArray() const { return m_inArray; }
    // An element still open when the body ends is incomplete.
    bool hasUnfinishedElement() const { return m_inElement; }

private:
    // Elements sit directly inside the top-level array, or at the top level.
    int elementDepth() const { return m_inArray ? 1 : 0; }

    std::string m_pending;
    State m_state = State::Reading;
    int m_depth = 0;
    bool m_inArray = false;
    bool m_inElement = false;
    bool m_inString = false;
    bool m_escaped = false;
};
