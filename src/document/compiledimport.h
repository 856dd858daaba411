#pragma once

// Reading a compiled layered image (a KCT file) into a layer stack, through the catalog
// library. Runs on the opening's background thread.

#include "document/namedlayerstack.h"
#include "foundation/error.h"

#include <functional>
#include <optional>

namespace kolvane {

// Called once, before importCompiled returns: the copy's location, the stack, or the
// error (then without location and stack).
using CompiledImportCompletion = std::function<void(
    std::optional<Url> copy, std::optional<NamedLayerStack> stack, foundation::ErrorPtr error)>;

// Opens the document's private copy of a KCT file. The stack lists the catalog's layers
// front first, named by their position in the catalog ("Layer 3"); layers without a bitmap
// are left out and their numbers are not reused. The stack keeps the catalog, which reads
// from the copy.
void importCompiled(const Url& copy, const CompiledImportCompletion& completion);

} // namespace kolvane
