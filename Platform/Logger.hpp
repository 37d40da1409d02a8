#pragma once

#include "Platform/Clock.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

enum class LogLevel { trace, debug, info, notice, warning, error, critical };

std::string_view logLevelName(LogLevel level);

using LogMetadata = std::map<std::string, std::string>;

struct LogRecord {
    Date time;
    LogLevel level = LogLevel::info;
    std::string label;
    LogMetadata metadata;  // sorted by key
    std::string source;
    std::string message;
};

class LogHandler {
public:
    virtual ~LogHandler() = default;
    virtual void write(const LogRecord& record) = 0;
};

// The default handler: one line per message on standard error.
class StderrLogHandler final : public LogHandler {
public:
    void write(const LogRecord& record) override;
};

// Keeps every record; tests read what was logged.
class RecordingLogHandler final : public LogHandler {
public:
    void write(const LogRecord& record) override;
    std::vector<LogRecord> records() const;
    std::vector<std::string> lines() const;  // formatted as on standard error
    bool contains(LogLevel level, std::string_view messagePart) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// A small structured logging facade: a label, a level below which messages are
// dropped, logger-wide metadata, and a handler. Copies share the handler.
class Logger {
public:
    explicit Logger(std::string label, LogLevel level = LogLevel::info,
                    std::shared_ptr<LogHandler> handler = nullptr);

    const std::string& label() const { return label_; }
    LogLevel level() const { return level_; }
    void setLevel(LogLevel level) { level_ = level; }
    // Metadata added to every message of this logger (and of copies made later).
    void setMetadata(const std::string& key, std::string value) { metadata_[key] = std::move(value); }
    const std::shared_ptr<LogHandler>& handler() const { return handler_; }

    void log(LogLevel level, std::string_view message, const LogMetadata& metadata = {},
             std::string_view source = "SyncCore") const;
    // The record `log` hands to the handler, whatever the level, for a line
    // that goes elsewhere (the last words of a process ending on the spot).
    LogRecord record(LogLevel level, std::string_view message, const LogMetadata& metadata = {},
                     std::string_view source = "SyncCore") const;
    void trace(std::string_view message, const LogMetadata& metadata = {}) const;
    void debug(std::string_view message, const LogMetadata& metadata = {}) const;
    void info(std::string_view message, const LogMetadata& metadata = {}) const;
    void notice(std::string_view message, const LogMetadata& metadata = {}) const;
    void warning(std::string_view message, const LogMetadata& metadata = {}) const;
    void error(std::string_view message, const LogMetadata& metadata = {}) const;
    void critical(std::string_view message, const LogMetadata& metadata = {}) const;

    // The standard-error line: local time, level, label, " :", sorted key=value
    // metadata, "[source]", message. Control characters are escaped everywhere.
    static std::string formatLine(const LogRecord& record);
    // Escapes control characters (and backslashes) so a logged name can't forge lines.
    static std::string escapeControlCharacters(std::string_view text);

private:
    std::string label_;
    LogLevel level_;
    LogMetadata metadata_;
    std::shared_ptr<LogHandler> handler_;
};

}  // namespace quillmere
