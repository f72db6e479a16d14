/*
 * Formats the batch's rows as CSV and stores them; EscriboResumen has the complete text in memory
 * before it touches the disk.
 */
#include "lote/Resumen.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/ArchivoNuevo.h"
#include "common/Csv.h"

namespace tpx {
namespace {

std::string Numero(std::int64_t n) { return std::to_string(n); }

std::string TextoMoneda(Moneda m) {
    // The amounts are whole cents: two decimals, as on the coupon.
    std::string t = m.Texto();
    // Only one pair of zeros goes: a text ending in 5000 then ends in 50, one ending in 5025 stays
    // whole.
    if (t.size() > 2 && t.compare(t.size() - 2, 2, "00") == 0) t.resize(t.size() - 2);
    return t;
}

}  // namespace

void QuitoSiNoEsArchivo(const std::filesystem::path& archivo) {
    struct stat st {};
    // lstat describes a link itself, where stat would report its target; a name that does not
    // exist is left alone.
    if (::lstat(archivo.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ::unlink(archivo.c_str());
}

std::string TextoResumen(const std::vector<FilaResumen>& filas) {
    std::string t = "ley,presentacion,cuotas,total,archivo,observacion,pedido\r\n";
    for (const auto& f : filas) {
        // A row without installments leaves count and total empty, not zero; their commas stay, so
        // the later columns keep their place.
        const bool construida = f.Cuotas > 0;
        t += Numero(f.Ley) + "," + CeldaCsv(Numero(f.Presentacion)) + "," +
             (construida ? std::to_string(f.Cuotas) : std::string()) + "," +
             (construida ? CeldaCsv(TextoMoneda(f.Total)) : std::string()) + "," + CeldaCsv(f.Archivo.string()) + "," +
             CeldaCsv(f.Observacion) + "," + CeldaCsv(f.Pedido) + "\r\n";
    }
    return t;
}

void EscriboResumen(const std::filesystem::path& archivo, const std::vector<FilaResumen>& filas) {
    const std::string texto = TextoResumen(filas);
    QuitoSiNoEsArchivo(archivo);
    ArchivoNuevo nuevo(archivo);
    nuevo.Escribo(texto.data(), texto.size());
    nuevo.Confirmo();
}

}  // namespace tpx
