/*
 * Builds file signatures from stat data, joining seconds and nanoseconds into one count so that
 * changes within the same second can still differ.
 */
#include "common/FirmaArchivo.h"

namespace tpx {

FirmaArchivo FirmaDe(const struct stat& st) {
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
            static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FirmaArchivo FirmaDe(const std::filesystem::path& archivo) {
    struct stat st {};
    // stat follows symbolic links, so the signature is the target's.
    if (::stat(archivo.c_str(), &st) != 0) return {};
    return FirmaDe(st);
}

}  // namespace tpx
