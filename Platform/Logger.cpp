/*
 * Turns logged messages into single-line text and passes them to a handler. Logger::log drops what
 * lies below its level, record adds the time and merges the metadata, and the handler either
 * prints the line or keeps the record in memory. Both handlers lay lines out through formatLine,
 * so recorded lines read like printed ones. The handlers lock around their output or storage, but
 * Logger takes no lock of its own, so changing its level or metadata must not overlap with logging
 * from another thread.
 */
#include "Platform/Logger.hpp"

#include <cstdio>
#include <ctime>
#include <iostream>

namespace quillmere {

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::trace: return "trace";
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    case LogLevel::critical: return "critical";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "info";
}

namespace {

std::string localTimestamp(Date time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    // localtime_r fills our own struct; localtime would share one buffer between threads.
    localtime_r(&seconds, &local);
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(buffer, n);
}

// One mutex for the whole process, since each Logger made without a handler has its own
// StderrLogHandler and they all write to the same stream.
std::mutex& stderrMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::string Logger::escapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Read as unsigned so that bytes from 0x80 up, the parts of UTF-8 characters, don't compare as
    // negative and get escaped. Byte 0x1b becomes the four characters \x1b; a backslash is doubled
    // so that a typed \n differs from an escaped newline.
    for (unsigned char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string Logger::formatLine(const LogRecord& record) {
    std::string line = localTimestamp(record.time);
    line += ' ';
    line += logLevelName(record.level);
    line += ' ';
    line += escapeControlCharacters(record.label);
    line += " :";
    for (const auto& [key, value] : record.metadata) {
        line += ' ';
        line += escapeControlCharacters(key);
        line += '=';
        line += escapeControlCharacters(value);
    }
    line += " [";
    line += escapeControlCharacters(record.source);
    line += "] ";
    line += escapeControlCharacters(record.message);
    return line;
}

void StderrLogHandler::write(const LogRecord& record) {
    // The newline is added after escaping, and the line is built before the lock is taken, so
    // formatting holds up no other thread.
    const std::string line = Logger::formatLine(record) + "\n";
    std::lock_guard lock(stderrMutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void RecordingLogHandler::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> RecordingLogHandler::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> RecordingLogHandler::lines() const {
    std::vector<std::string> out;
    // Works on the copy that records() returns, so the mutex is free again while the lines are
    // formatted.
    for (const auto& r : records()) {
        out.push_back(Logger::formatLine(r));
    }
    return out;
}

// The level must match exactly, and the text is sought in the raw, unescaped message; an empty
// part matches any record of that level.
bool RecordingLogHandler::contains(LogLevel level, std::string_view messagePart) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : records_) {
        if (r.level == level && r.message.find(messagePart) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void RecordingLogHandler::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

Logger::Logger(std::string label, LogLevel level, std::shared_ptr<LogHandler> handler)
    : label_(std::move(label)), level_(level), handler_(std::move(handler)) {
    if (!handler_) {
        handler_ = std::make_shared<StderrLogHandler>();
    }
}

void Logger::log(LogLevel level, std::string_view message, const LogMetadata& metadata,
                 std::string_view source) const {
    // Relies on LogLevel being declared from least to most severe: at level warning, notice is
    // dropped and warning passes.
    if (level < level_) {
        return;
    }
    handler_->write(record(level, message, metadata, source));
}

LogRecord Logger::record(LogLevel level, std::string_view message, const LogMetadata& metadata,
                         std::string_view source) const {
    LogRecord made;
    made.time = SystemClock{}.now();
    made.level = level;
    made.label = label_;
    made.metadata = metadata_;
    // Metadata of the call wins over the logger's: a=1 with a=2 and b=3 gives a=2 b=3.
    for (const auto& [k, v] : metadata) {
        made.metadata[k] = v;
    }
    made.source = std::string(source);
    made.message = std::string(message);
    return made;
}

void Logger::trace(std::string_view m, const LogMetadata& md) const { log(LogLevel::trace, m, md); }
void Logger::debug(std::string_view m, const LogMetadata& md) const { log(LogLevel::debug, m, md); }
void Logger::info(std::string_view m, const LogMetadata& md) const { log(LogLevel::info, m, md); }
void Logger::notice(std::string_view m, const LogMetadata& md) const { log(LogLevel::notice, m, md); }
void Logger::warning(std::string_view m, const LogMetadata& md) const { log(LogLevel::warning, m, md); }
void Logger::error(std::string_view m, const LogMetadata& md) const { log(LogLevel::error, m, md); }
void Logger::critical(std::string_view m, const LogMetadata& md) const { log(LogLevel::critical, m, md); }

}  // namespace quillmere
