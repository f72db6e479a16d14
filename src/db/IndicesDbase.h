#pragma once
// Equality indexes of dBASE files, shared by every connection of the process. An index belongs
// to one version of its file (the file's signature): it is reused while the file is unchanged
// and built again when the file changes. However many statements ask for an index at once, it
// is built once (the others wait for it); a build that fails is reported to each of them and
// is not kept, so the next statement tries again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/LectorDbf.h"

namespace tpx {

// Records of one key, ascending: [Desde, Hasta).
struct RegistrosDeClave {
    const std::uint32_t* Desde = nullptr;
    const std::uint32_t* Hasta = nullptr;
    bool Vacio() const { return Desde == Hasta; }
};

// Record numbers of the live records grouped by the value of one field. Numbers (N, F, L
// fields) are keyed by their value, the rest by text (UTF-8; dates as yyyy-mm-dd); a blank
// field is in no key.
struct IndiceDbf {
    FirmaArchivo Firma;  // the version of the file it was built from
    bool Numerico = false;
    std::vector<double> ClavesNumero;      // sorted, unique
    std::vector<std::string> ClavesTexto;  // sorted, unique
    std::vector<std::uint32_t> Inicio;     // per key, into Registros; one extra at the end
    std::vector<std::uint32_t> Registros;  // record numbers, ascending within a key
    std::thread::id HechoEn;               // the thread that built it

    // The records whose field equals `clave`; none for a key not in the file. A number asked
    // of a text index (or a text of a number index) finds nothing: the caller tells them apart.
    RegistrosDeClave Busco(double clave) const;
    RegistrosDeClave Busco(std::string_view clave) const;
    // The records of every key from `desde` to `hasta`, both included (a null bound is open):
    // one run of Registros, key after key, so ascending only within each key. Bounds of the
    // other kind find nothing, as Busco.
    RegistrosDeClave Entre(const double* desde, const double* hasta) const;
    RegistrosDeClave Entre(const std::string_view* desde, const std::string_view* hasta) const;
};

// The index of field `campo` for the reader's version of the file: the one kept, the one being
// built (waited for), or built now on this thread. Fails with the reader's ErrorTpx when a
// record or field of the file cannot be read.
std::shared_ptr<const IndiceDbf> IndiceDe(const LectorDbf& lector, std::size_t campo);

// The index of `campo` for the reader's version of the file when it is kept or being built (then
// waited for); none otherwise, and none is built: a range over a field no statement looks up
// is cheaper scanned than indexed for it.
std::shared_ptr<const IndiceDbf> IndiceHecho(const LectorDbf& lector, std::size_t campo);

// An index wanted ahead of the statements: the file at the version the reader holds.
struct PedidoIndice {
    std::shared_ptr<const LectorDbf> Lector;
    std::size_t Campo = 0;
};

// Builds the wanted indexes that are neither kept nor under way on worker threads (two at
// most, largest files first), so the files that changed are indexed at once on the machine's
// cores instead of one after another as the statements reach them. From the constructor on, a
// statement that asks for one of them waits for its build; a failed build is kept for those
// statements, which report it. The destructor waits for the builds.
class IndicesAnticipados {
public:
    explicit IndicesAnticipados(const std::vector<PedidoIndice>& pedidos);
    ~IndicesAnticipados();
    IndicesAnticipados(const IndicesAnticipados&) = delete;
    IndicesAnticipados& operator=(const IndicesAnticipados&) = delete;

    std::size_t Reservados() const { return trabajos_.size(); }  // builds taken on
    std::vector<std::thread::id> Obreros() const;                // the worker threads

private:
    struct Trabajo;
    void AtiendoCola();  // a worker: builds the queued indexes until none is left

    std::vector<std::unique_ptr<Trabajo>> trabajos_;
    std::atomic<std::size_t> siguiente_{0};
    std::vector<std::thread> obreros_;
};

// Indexes built since the program started (a rebuild after a change counts again).
unsigned long long IndicesConstruidos();

}  // namespace tpx
