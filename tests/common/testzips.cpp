#include "testzips.h"

#include <QFile>

#include <zip.h>

namespace testing_support {

bool writeZip(const QString& path, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const auto& e : entries) {
        zip_source_t* src =
            zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t i = zip_file_add(za, e.name.constData(), src, ZIP_FL_ENC_RAW);
        if (i < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
        zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.mode << 16);
        if (e.encrypt &&
            zip_file_set_encryption(za, zip_uint64_t(i), ZIP_EM_AES_256, "secret") != 0) {
            zip_discard(za);
            return false;
        }
    }
    return zip_close(za) == 0;
}

} // namespace testing_support
