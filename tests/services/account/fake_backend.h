/*
 * Serves the account backend's auth and RPC endpoints over a FakeHttpServer, keeping accounts,
 * issued tokens and canned replies in memory. The constructor routes each path to a handler. Most
 * handlers first check the apikey header through guarded, while /auth/v1/user authenticates by
 * bearer token instead. Sign-in, sign-up and refresh mint numbered token pairs in sessionFor,
 * which later calls look up. The setters, account queries and handlers lock m_mutex around the
 * shared maps and counters.
 */
#pragma once

#include "fake_http_server.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>

// A loopback stand-in for the hosted account backend: password sign-in,
// sign-up, token refresh, user update, sign-out, password reset and the
// database functions, with the backend's request and error shapes.
class FakeBackend {
public:
    using Json = nlohmann::ordered_json;
    using Reply = FakeHttpServer::Reply;

    static constexpr const char *kAnonKey = "anon-key-Zx81";

    // newEmail holds a requested email change; the account stays keyed by its old address in
    // m_accounts.
    struct Account {
        std::string id;
        std::string password;
        bool confirmed = true;
        std::string newEmail;
    };

    explicit FakeBackend(std::string anonKey = kAnonKey)
        : m_anonKey(std::move(anonKey)) {
        http.on("/auth/v1/token", [this](const auto &r) { return token(r); });
        http.on("/auth/v1/signup", [this](const auto &r) { return signUp(r); });
        http.on("/auth/v1/user", [this](const auto &r) { return user(r); });
        // Sign-out only checks the key and answers 204 with an empty body.
        http.on("/auth/v1/logout",
                [this](const auto &r) { return guarded(r, Reply::json("", 204)); });
        http.on("/auth/v1/recover", [this](const auto &r) {
            std::lock_guard lock(m_mutex);
            return guarded(r, recoverReply);
        });
        http.on("/rest/v1/rpc/check_user_status", [this](const auto &r) {
            std::lock_guard lock(m_mutex);
            // A body without p_user_email gets the backend's unknown-function 404 instead of
            // statusReply, before any key check.
            if (!Json::parse(r.body).contains("p_user_email"))
                return unknownFunction();
            return guarded(r, statusReply);
        });
        http.on("/rest/v1/rpc/record_user_device_login", [this](const auto &r) {
            std::lock_guard lock(m_mutex);
            return guarded(r, loginRecordReply);
        });
        http.on("/rest/v1/rpc/record_device_access", [this](const auto &r) {
            std::lock_guard lock(m_mutex);
            return guarded(r, accessRecordReply);
        });
        http.on("/rest/v1/rpc/remove_user_end", [this](const auto &r) { return removeUser(r); });
    }

    QString baseUrl() const { return http.baseUrl(); }

    void addAccount(const std::string &email, const std::string &password, bool confirmed = true) {
        std::lock_guard lock(m_mutex);
        // Ids come from the count before insertion: the first account becomes uid-1-7f3c.
        // Re-adding an existing email leaves the count unchanged, so with two accounts, re-adding
        // the first gives uid-3-7f3c.
        m_accounts[email] = {
            "uid-" + std::to_string(m_accounts.size() + 1) + "-7f3c", password, confirmed, {}};
    }
    std::string idOf(const std::string &email) {
        std::lock_guard lock(m_mutex);
        return m_accounts.at(email).id;
    }
    bool hasAccount(const std::string &email) {
        std::lock_guard lock(m_mutex);
        return m_accounts.count(email) > 0;
    }
    std::string passwordOf(const std::string &email) {
        std::lock_guard lock(m_mutex);
        return m_accounts.at(email).password;
    }
    // Lifetime of the access tokens handed out from now on.
    void setExpiresIn(int seconds) {
        std::lock_guard lock(m_mutex);
        m_expiresIn = seconds;
    }
    void setConfirmEmail(bool on) {
        std::lock_guard lock(m_mutex);
        m_confirmEmail = on;
    }
    // slot is one of the public canned replies; assigning under m_mutex keeps a handler from
    // reading it mid-change.
    void set(Reply &slot, Reply reply) {
        std::lock_guard lock(m_mutex);
        slot = std::move(reply);
    }

    // Requests to one path, oldest first.
    std::vector<FakeHttpServer::Request> requestsTo(const std::string &path) const {
        // Filters the server's full request log by exact path.
        std::vector<FakeHttpServer::Request> found;
        for (const auto &request : http.requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }
    // nlohmann's parse throws if the body is not valid JSON.
    static Json body(const FakeHttpServer::Request &request) { return Json::parse(request.body); }
    // Every access and refresh token handed out so far.
    std::vector<std::string> issuedTokens() {
        std::lock_guard lock(m_mutex);
        return m_issued;
    }

    FakeHttpServer http;
    // Canned replies that handlers return after the key check; tests swap them through set.
    Reply statusReply = Reply::json(R"({"is_active":true})");
    Reply loginRecordReply = Reply::json(R"({"status":"success"})");
    Reply accessRecordReply = Reply::json(R"({"status":"success"})");
    Reply removeReply = Reply::json(R"({"status":"success","message":"Account removed"})");
    Reply recoverReply = Reply::json("{}");

private:
    // Auth failures repeat the HTTP status as code, alongside error_code and msg.
    static Reply authError(int status, const std::string &code, const std::string &msg) {
        return Reply::json(Json{{"code", status}, {"error_code", code}, {"msg", msg}}.dump(),
                           status);
    }
    static Reply unknownFunction() {
        return Reply::json(
            R"({"code":"PGRST202","details":"Searched for the function with the given parameters","hint":null,"message":"Could not find the function in the schema cache"})",
            404);
    }
    // The gateway refuses any request without the right key before the services see it.
    Reply guarded(const FakeHttpServer::Request &request, Reply reply) const {
        // A wrong or missing apikey gets the 401, whatever reply was prepared.
        if (request.header("apikey") != m_anonKey)
            return Reply::json(R"({"message":"Invalid API key","hint":"Double check your key"})",
                               401);
        return reply;
    }
    Json sessionFor(const std::string &email, Account &account) {
        // Each session bumps m_serial, so the first pair is acc-1-Qm4v and ref-1-Lp9w and the next
        // uses 2. Both tokens are mapped to the email for later lookups and appended to m_issued.
        const std::string n = std::to_string(++m_serial);
        const std::string access = "acc-" + n + "-Qm4v", refresh = "ref-" + n + "-Lp9w";
        m_issued.push_back(access);
        m_issued.push_back(refresh);
        m_access[access] = email;
        m_refresh[refresh] = email;
        return {{"access_token", access},
                {"token_type", "bearer"},
                {"expires_in", m_expiresIn},
                {"refresh_token", refresh},
                {"user", userJson(email, account)}};
    }
    static Json userJson(const std::string &email, const Account &account) {
        Json user = {{"id", account.id}, {"aud", "authenticated"}, {"email", email}};
        if (!account.newEmail.empty())
            user["new_email"] = account.newEmail;
        return user;
    }
    // The account an access token belongs to, or "" when the token is unknown.
    std::string bearer(const FakeHttpServer::Request &request) const {
        const std::string header = request.header("authorization");
        // Skips the seven characters of "Bearer ". A shorter header becomes an empty lookup key,
        // which matches no issued token.
        const auto it = m_access.find(header.substr(std::min<size_t>(7, header.size())));
        return it == m_access.end() ? std::string() : it->second;
    }

    Reply token(const FakeHttpServer::Request &request) {
        std::lock_guard lock(m_mutex);
        // The key check runs before the body is parsed; guarded with an empty reply then always
        // returns its 401.
        if (request.header("apikey") != m_anonKey)
            return guarded(request, {});
        const Json in = body(request);
        const auto grant = request.query.find("grant_type");
        // grant_type=refresh_token trades a refresh token for a new pair; any other grant is
        // handled as a password sign-in.
        if (grant != request.query.end() && grant->second == "refresh_token") {
            const auto it = m_refresh.find(in.value("refresh_token", ""));
            if (it == m_refresh.end())
                return authError(400, "refresh_token_not_found",
                                 "Invalid Refresh Token: Refresh Token Not Found");
            const std::string email = it->second;
            m_refresh.erase(it); // refresh tokens are used once
            // The old access token stays in m_access and keeps working alongside the new pair.
            return Reply::json(sessionFor(email, m_accounts.at(email)).dump());
        }
        const std::string email = in.value("email", "");
        const auto it = m_accounts.find(email);
        // An unknown email and a wrong password give the same invalid_credentials error.
        if (it == m_accounts.end() || it->second.password != in.value("password", ""))
            return authError(400, "invalid_credentials", "Invalid login credentials");
        if (!it->second.confirmed)
            return authError(400, "email_not_confirmed", "Email not confirmed");
        return Reply::json(sessionFor(email, it->second).dump());
    }

    Reply signUp(const FakeHttpServer::Request &request) {
        std::lock_guard lock(m_mutex);
        if (request.header("apikey") != m_anonKey)
            return guarded(request, {});
        const Json in = body(request);
        const std::string email = in.value("email", "");
        // The duplicate check runs before the length check, so an existing address with a short
        // password reports user_already_exists.
        if (m_accounts.count(email))
            return authError(422, "user_already_exists", "User already registered");
        if (in.value("password", "").size() < 6)
            return authError(422, "weak_password", "Password should be at least 6 characters.");
        // Inserting first makes the size include this account, so a third account gets uid-new-3.
        Account &account = m_accounts[email];
        account = {"uid-new-" + std::to_string(m_accounts.size()),
                   in.value("password", ""),
                   !m_confirmEmail,
                   {}};
        // With confirmation on, the account starts unconfirmed and only the user object is
        // returned, so password sign-in then fails with email_not_confirmed.
        if (m_confirmEmail)
            return Reply::json(userJson(email, account).dump());
        return Reply::json(sessionFor(email, account).dump());
    }

    Reply user(const FakeHttpServer::Request &request) {
        std::lock_guard lock(m_mutex);
        // This route is authorized by access token alone, with no apikey check.
        const std::string email = bearer(request);
        if (email.empty())
            return authError(401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
        Account &account = m_accounts.at(email);
        // A GET just returns the user, while a PUT may change the password and record a pending
        // email.
        if (request.method == "PUT") {
            const Json in = body(request);
            if (in.contains("password")) {
                // Reusing the current password is rejected with 422 same_password before anything
                // changes.
                if (in.at("password") == account.password)
                    return authError(422, "same_password",
                                     "New password should be different from the old password.");
                account.password = in.at("password");
            }
            if (in.contains("email"))
                account.newEmail = in.at("email"); // changes once confirmed
        }
        return Reply::json(userJson(email, account).dump());
    }

    Reply removeUser(const FakeHttpServer::Request &request) {
        std::lock_guard lock(m_mutex);
        if (request.header("apikey") != m_anonKey)
            return guarded(request, {});
        const Json in = body(request);
        // The account is erased only when removeReply is a single piece containing success. A test
        // that swaps in a failure reply therefore keeps the account.
        if (removeReply.pieces.size() == 1 &&
            removeReply.pieces[0].find("success") != std::string::npos)
            m_accounts.erase(in.value("p_email", ""));
        return removeReply;
    }

    std::string m_anonKey;
    mutable std::mutex m_mutex;
    std::map<std::string, Account> m_accounts;
    // Maps access and refresh tokens to the email they were issued for; refresh entries are erased
    // on use.
    std::map<std::string, std::string> m_access, m_refresh;
    std::vector<std::string> m_issued;
    int m_serial = 0;
    // Default access token lifetime in seconds, reported as expires_in.
    int m_expiresIn = 3600;
    // On by default, so sign-ups create unconfirmed accounts until a test turns it off.
    bool m_confirmEmail = true;
};
