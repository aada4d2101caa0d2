#include "records/PostgresSession.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>

#include "image/FormatText.h"

namespace pellion::records {
namespace {

// Settings given before the caller's connection text, so that text can override them.
constexpr std::array<std::pair<const char*, const char*>, 6> kDefaults{{
    {"connect_timeout", "5"},
    {"application_name", "pellion"},
    {"keepalives_idle", "5"},
    {"keepalives_interval", "2"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "10000"},
}};

// An arbitrary number that names the lock every schema change takes.
constexpr long long kSchemaLockKey = 0x50656c6c;

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool connectionLost(pg_conn* connection, const PGresult* result) {
    if (result == nullptr || PQstatus(connection) != CONNECTION_OK)
        return true;
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (state == nullptr)
        return false;
    const std::string code = state;
    // Connection exceptions, and a server shutting down or starting up.
    return code.rfind("08", 0) == 0 || code == "57P01" || code == "57P02" || code == "57P03";
}

std::string textOf(const SqlValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    return std::get<std::string>(value);
}

}  // namespace

StoreResult<std::unique_ptr<SqlSession>> PostgresSession::open(const std::string& connection) {
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : kDefaults) {
        keys.push_back(key);
        values.push_back(value);
    }
    keys.push_back("dbname");
    values.push_back(connection.c_str());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        const std::string reason = conn ? trimmed(PQerrorMessage(conn)) : "out of memory";
        PQfinish(conn);
        return StoreResult<std::unique_ptr<SqlSession>>::unreachable(formatText(
            "无法连接记录数据库%s: %s", RedactedConnection(connection).c_str(), reason.c_str()));
    }
    // Notices ("already exists, skipping") are not for the operator.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return std::unique_ptr<SqlSession>(new PostgresSession(conn));
}

PostgresSession::~PostgresSession() {
    PQfinish(connection_);
}

StoreResult<SqlRows> PostgresSession::run(std::string_view sql,
                                          const std::vector<SqlValue>& params) {
    const std::string statement(sql);
    PGresult* result = nullptr;
    if (params.empty()) {
        result = PQexec(connection_, statement.c_str());
    } else {
        std::vector<std::string> texts;
        std::vector<const char*> values;
        texts.reserve(params.size());
        for (const auto& p : params) {
            const bool isNull = std::holds_alternative<std::monostate>(p);
            texts.push_back(isNull ? std::string() : textOf(p));
            values.push_back(isNull ? nullptr : texts.back().c_str());
        }
        result = PQexecParams(connection_, statement.c_str(), int(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0);
    }
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const bool lost = connectionLost(connection_, result);
        const std::string reason =
            trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
        PQclear(result);
        auto error = formatText("记录数据库出错: %s", reason.c_str());
        return lost ? StoreResult<SqlRows>::unreachable(error)
                    : StoreResult<SqlRows>::failure(error);
    }
    SqlRows out;
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    out.rows.resize(std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(result, r, c))
                out.rows[r].emplace_back();
            else
                out.rows[r].emplace_back(
                    std::string(PQgetvalue(result, r, c), std::size_t(PQgetlength(result, r, c))));
        }
    }
    const char* changed = PQcmdTuples(result);
    out.changed = (changed && *changed) ? std::stoll(changed) : 0;
    PQclear(result);
    return out;
}

StoreResult<> PostgresSession::beginWrite() {
    auto begun = run("BEGIN", {});
    if (!begun)
        return begun.error();
    return Done{};
}

StoreResult<> PostgresSession::lockSchema() {
    auto locked = run("SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLockKey) + ")", {});
    if (!locked)
        return locked.error();
    return Done{};
}

namespace {

// scheme://user:password@host/...: the password between the user's colon and the at sign.
std::string withoutUrlPassword(std::string text) {
    const auto scheme = text.find("://");
    if (scheme == std::string::npos)
        return text;
    const auto authorityEnd = text.find_first_of("/?", scheme + 3);
    const auto at = text.rfind('@', authorityEnd == std::string::npos ? text.size() : authorityEnd);
    if (at == std::string::npos || at < scheme)
        return text;
    const auto colon = text.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at)
        text.replace(colon + 1, at - colon - 1, "***");
    return text;
}

// password=value, password = 'quoted value', ?password=value&...: every value.
std::string withoutKeywordPasswords(std::string text) {
    const std::string key = "password";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        auto i = at + key.size();
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size() || text[i] != '=')
            continue;
        ++i;
        while (i < text.size() && text[i] == ' ')
            ++i;
        auto end = i;
        if (end < text.size() && text[end] == '\'') {
            for (++end; end < text.size() && text[end] != '\''; ++end)
                end += text[end] == '\\' ? 1 : 0;
            end = std::min(end + 1, text.size());
        } else {
            while (end < text.size() && text[end] != ' ' && text[end] != '&')
                ++end;
        }
        text.replace(at, end - at, key + "=***");
    }
    return text;
}

}  // namespace

std::string RedactedConnection(const std::string& connection) {
    return withoutKeywordPasswords(withoutUrlPassword(connection));
}

}  // namespace pellion::records
