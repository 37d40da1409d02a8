/*
 * Defines the coordinator's error type; its case enumeration stands outside the class because the
 * base template needs it before the class body begins.
 */
#pragma once

#include "Platform/Error.hpp"

namespace quillmere {

enum class CoordinatorErrorCase { alreadyStarted, transportStreamEnded };

class CoordinatorError final : public ErrorCase<CoordinatorErrorCase> {
public:
    using Case = CoordinatorErrorCase;

    static CoordinatorError alreadyStarted();
    static CoordinatorError transportStreamEnded();

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
