#pragma once

#include "Platform/Error.hpp"

namespace quillmere {

enum class SnapshotErrorCase { nonFiniteNumber, malformedJSON, malformedSnapshot, hashMismatch, invalidItemName };

class SnapshotError final : public ErrorCase<SnapshotErrorCase> {
public:
    using Case = SnapshotErrorCase;

    static SnapshotError nonFiniteNumber(double number);
    static SnapshotError malformedJSON(std::string message);
    static SnapshotError malformedSnapshot(std::string message);
    static SnapshotError hashMismatch(std::string expected, std::string actual);
    static SnapshotError invalidItemName(std::string name);

    // malformedJSON, malformedSnapshot: the message; invalidItemName: the name.
    const std::string& message() const { return string(0); }
    const std::string& expected() const { return string(0); }
    const std::string& actual() const { return string(1); }
    double nonFiniteValue() const { return number(); }

private:
    using ErrorCase::ErrorCase;
};

// The platform's shortest text of a double, "inf", "-inf" and "nan" included.
std::string shortestDoubleText(double value);

}  // namespace quillmere
