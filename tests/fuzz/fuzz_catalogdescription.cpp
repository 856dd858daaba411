// A compiled file's Catalog.json inside an otherwise valid file written by the catalog
// writer, opened as the document opens a compiled file.

#include "fuzzsupport.h"

#include "document/documentimport.h"
#include "glintra/kctformat.h"

namespace {
QByteArray g_reference;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::initialize(argc, argv);
    g_reference = fuzzing::referenceCatalog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray description(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = fuzzing::writeInput(
        fuzzing::replaceEntry(g_reference, glintra::kct::kCatalogEntry, description),
        QStringLiteral("input.kct"));
    kolvane::importCompiled(kolvane::Url(path));
    fuzzing::finishInput(path, "catalogdescription");
    return 0;
}
