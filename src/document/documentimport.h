#pragma once

// The two ways an opened file's private copy becomes a layer stack. Both run on the
// background pool, synchronously, and touch nothing but the copy.

#include "document/namedlayerstack.h"
#include "document/unreadableimage.h"
#include "foundation/error.h"

#include <optional>

namespace kolvane {

struct ImportOutcome {
    std::optional<NamedLayerStack> stack; // absent on failure
    foundation::ErrorPtr error;           // why, when there is no stack
    UnreadableImages unreadable;          // with a stack: the images it had to do without
};

// A kst or hkst package (or a file of an unknown type) through the package reader.
ImportOutcome importPackage(const Url& copy, const QString& fileName,
                            const foundation::FileType& fileType);

// A compiled kct file. Defined in compiledimport.cpp.
ImportOutcome importCompiled(const Url& copy);

} // namespace kolvane
