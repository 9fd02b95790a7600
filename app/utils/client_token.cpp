#include "client_token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>

std::string ClientToken::make(std::string_view secret, std::string_view userId,
                              std::string_view deviceId, std::chrono::sys_days day) {
    const std::chrono::year_month_day date{day};
    char isoDate[16];
    std::snprintf(isoDate, sizeof isoDate, "%04d-%02u-%02u", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()));
    std::string message;
    message.append(userId).append(1, '\n').append(deviceId).append(1, '\n').append(isoDate);

    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), secret.data(), int(secret.size()),
         reinterpret_cast<const unsigned char *>(message.data()), message.size(), mac, &macLength);
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned int i = 0; i < 16 && i < macLength; ++i) {
        token.push_back(digits[mac[i] >> 4]);
        token.push_back(digits[mac[i] & 0xf]);
    }
    return token;
}

bool ClientToken::accepts(std::string_view secret, std::string_view userId,
                          std::string_view deviceId, std::string_view token,
                          std::chrono::sys_days day) {
    bool matched = false;
    for (const std::chrono::days offset :
         {std::chrono::days(-1), std::chrono::days(0), std::chrono::days(1)}) {
        const std::string expected = make(secret, userId, deviceId, day + offset);
        // Constant time, and every day is tried, so timing tells nothing.
        matched |= expected.size() == token.size() &&
                   CRYPTO_memcmp(expected.data(), token.data(), token.size()) == 0;
    }
    return matched;
}
