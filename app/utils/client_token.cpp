/*
 * Derives the daily client token and checks a presented one against three consecutive days. make
 * formats the day as a zero-padded date, joins account id, device id and date with newlines, keys
 * HMAC-SHA256 with the secret and hex-encodes part of the digest. accepts calls make for the day
 * before, the day itself and the day after, and compares each result with the token in constant
 * time.
 */
#include "client_token.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <cstdio>

std::string ClientToken::make(std::string_view secret, std::string_view userId,
                              std::string_view deviceId, std::chrono::sys_days day) {
    const std::chrono::year_month_day date{day};
    char isoDate[16];
    // YYYY-MM-DD with month and day zero-padded to two digits; the 16-byte buffer leaves room for
    // the terminator.
    std::snprintf(isoDate, sizeof isoDate, "%04d-%02u-%02u", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()));
    std::string message;
    message.append(userId).append(1, '\n').append(deviceId).append(1, '\n').append(isoDate);

    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, secret.size(), reinterpret_cast<const uint8_t *>(secret.data()));
    hmac_sha256_update(&context, message.size(), reinterpret_cast<const uint8_t *>(message.data()));
    uint8_t mac[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&context, sizeof mac, mac);
    static const char digits[] = "0123456789abcdef";
    std::string token;
    // Only the first 16 of the 32 digest bytes are encoded, two hex digits each (high nibble
    // first), giving 32 characters.
    for (unsigned int i = 0; i < 16; ++i) {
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
                   memeql_sec(expected.data(), token.data(), token.size()) != 0;
    }
    return matched;
}
