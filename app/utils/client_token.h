#pragma once

#include <chrono>
#include <string>
#include <string_view>

// The daily token that proves to the relay that a request comes from this app
// for one account and device. The app makes it and the relay checks it with
// this one derivation, so this file needs nothing but the C++ library and
// OpenSSL.
class ClientToken {
public:
    // 32 lowercase hex digits: HMAC-SHA256 keyed by `secret` over the account
    // id, the device id and the UTC calendar date (YYYY-MM-DD), one per line.
    static std::string make(std::string_view secret, std::string_view userId,
                            std::string_view deviceId, std::chrono::sys_days day);

    // Whether `token` is the token of `day` or of the day before or after it:
    // a client whose clock is a little off still gets through.
    static bool accepts(std::string_view secret, std::string_view userId, std::string_view deviceId,
                        std::string_view token, std::chrono::sys_days day);
};
