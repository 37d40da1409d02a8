/*
 * Builds each coordinator error from its case, for code to test, and a fixed message that tells a
 * person what a restart has to do with it.
 */
#include "SyncCore/Engine/CoordinatorError.hpp"

namespace quillmere {

CoordinatorError CoordinatorError::alreadyStarted() {
    return CoordinatorError(Case::alreadyStarted, {},
                            "The sync coordinator was already started; create a new one to restart");
}

CoordinatorError CoordinatorError::transportStreamEnded() {
    return CoordinatorError(Case::transportStreamEnded, {},
                            "The transport stopped reporting changes; remote updates will not be seen until restart");
}

}  // namespace quillmere
