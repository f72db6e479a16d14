#pragma once
// What a batch folder holds: the manifest of the plans' files that runs into it made, kept
// under a lock so that several processes (ranges of plans, laws) share one folder and never
// erase each other's entries. A re-run trusts a file only through its entry: same request,
// same coupons from the plan's data, and the file still the bytes its entry names.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Moneda.h"
#include "lote/Resumen.h"

namespace tpx {

// SHA-256, its digest as 64 lowercase hex digits.
class Sha256 {
public:
    Sha256();
    void Agrego(const void* datos, std::size_t largo);
    void Agrego(std::string_view texto) { Agrego(texto.data(), texto.size()); }
    // A text with its length first, so that consecutive fields never run into each other.
    void Campo(std::string_view texto);
    std::string Hex();

private:
    std::uint32_t h_[8];
    std::uint8_t pendiente_[64];
    std::size_t usados_ = 0;
    std::uint64_t largo_ = 0;
};

// The compression of `bloques` 64-byte blocks into the state `h`: with the processor's SHA
// instructions when it has them and `acelerado`, else in plain code (the tests run both).
void BloquesSha256(std::uint32_t h[8], const std::uint8_t* datos, std::size_t bloques, bool acelerado = true);

// A regular file (not a link, a device or a folder) whose size and SHA-256 are these.
bool ArchivoIntacto(const std::filesystem::path& archivo, std::uint64_t tamano, const std::string& suma);
// The size and SHA-256 of a regular file; nullopt when it cannot be read as one.
std::optional<std::pair<std::uint64_t, std::string>> SumaDeArchivo(const std::filesystem::path& archivo);

// One plan's entry: the last run that dealt with it.
struct EntradaManifiesto {
    int Ley = 0;
    std::int64_t Presentacion = 0;
    std::string Pedido;     // fingerprint of the request: installments asked, copies, sheet, template, version
    std::string Datos;      // fingerprint of the coupons built from the plan's data
    std::string Corrida;    // the run that made it
    int Cuotas = 0;         // installments in the file
    Moneda Total;
    std::string Archivo;    // the file's name in the folder; empty when none was made
    std::uint64_t Tamano = 0;
    std::string Suma;       // SHA-256 of the file
    bool ConRechazos = false;  // some installment was refused: the plan is built again next time
    std::string Observacion;
};

// A run into the folder, as asked.
struct CorridaManifiesto {
    std::string Id;
    std::string Descripcion;  // law, period, plan range, copies, per sheet, template and version
    std::string Pedido = {};  // the request in words (law, period, plans, options): the summary's column
};

// What a run's end needs to tell the summary's rows.
struct CierreCorrida {
    std::string Pedido;                 // this run's request in words; empty: no plan is taken as gone
    int Ley = 0;
    std::set<std::int64_t> Planes;      // every plan of this run's request
    std::set<std::int64_t> Tratados;    // those this run built, kept or took from another process
    std::size_t* Retirados = nullptr;   // counts the files moved aside
};

// Moves the file `nombre` of `carpeta` aside ("4798-100101.pdf" to "4798-100101.retirado.pdf"),
// so that no file under a batch's name stands for a plan it no longer holds. Returns the new
// name; empty when there was no regular file to move (anything else under the name goes).
std::string RetiroArchivo(const std::filesystem::path& carpeta, const std::string& nombre);

class ManifiestoLote {
public:
    // The manifest of `carpeta` ("manifiesto.txt", and its lock file); ErrorTpx naming the
    // folder when the lock file cannot be made.
    explicit ManifiestoLote(std::filesystem::path carpeta);
    ~ManifiestoLote();
    ManifiestoLote(const ManifiestoLote&) = delete;
    ManifiestoLote& operator=(const ManifiestoLote&) = delete;

    // Held while the manifest is read or written, or a file takes its name and gets its entry:
    // one thread of one process at a time.
    class Cerrojo {
    public:
        explicit Cerrojo(ManifiestoLote& m);
        ~Cerrojo();
        Cerrojo(const Cerrojo&) = delete;
        Cerrojo& operator=(const Cerrojo&) = delete;

    private:
        std::unique_lock<std::mutex> hilo_;
        int fd_;
    };

    // A plan's claim, held while one handle deals with the plan and gone with its handle or its
    // process (even killed): two processes running into one folder never build a plan at once.
    class Reclamo {
    public:
        // Never waits: Tomado() says whether it was free. Where the folder takes no locks,
        // every claim is taken.
        Reclamo(ManifiestoLote& m, int ley, std::int64_t presentacion);
        ~Reclamo();
        Reclamo(const Reclamo&) = delete;
        Reclamo& operator=(const Reclamo&) = delete;
        bool Tomado() const { return tomado_; }

    private:
        int fd_;
        long long byte_;
        bool tomado_ = false;
        bool bloqueado_ = false;
    };

    // Reads the entries of every run so far and adds this run's line (under the lock). A line
    // cut short or altered is ignored: its plan is built again. Lines may end in CRLF and the
    // file start with a BOM (an editor's save); a manifest that cannot be read (another first
    // line, not a regular file, no permission) is ErrorTpx naming it, and is never rewritten.
    void Empiezo(const CorridaManifiesto& corrida);
    // The plan's entry as the run found it when it began.
    const EntradaManifiesto* Busco(int ley, std::int64_t presentacion) const;
    // The plan's newest entry, with what other processes wrote since (read under the lock).
    std::optional<EntradaManifiesto> Vigente(int ley, std::int64_t presentacion);
    // Adds an entry; the caller holds the lock. ErrorDisco when it cannot be written.
    void Anoto(const EntradaManifiesto& entrada);
    // Under the lock: the manifest written whole with every process's entries (the last of
    // each plan), and the summary rebuilt from it, each row naming its request. A plan this run
    // did not deal with is listed with its count and total only when its file is still the one
    // its entry names; a plan of this very request that left it (its installments moved out of
    // the period, no longer financed) has its file moved aside and its entry dropped. Returns
    // the summary's rows, law and plan order.
    std::vector<FilaResumen> Cierro(const std::filesystem::path& resumen, const CierreCorrida& cierre = {});

    const std::filesystem::path& Carpeta() const { return carpeta_; }
    static constexpr const char* NombreArchivo = "manifiesto.txt";
    static constexpr const char* NombreCerrojo = ".manifiesto.cerrojo";

private:
    struct Leido {
        std::vector<CorridaManifiesto> Corridas;
        std::map<std::pair<int, std::int64_t>, EntradaManifiesto> Entradas;
    };
    Leido Leo() const;
    // The lines of `texto` from `desde` into `leido`; returns where its last whole line ends.
    static std::size_t Interpreto(const std::string& texto, std::size_t desde, Leido& leido);
    void Agrego(const std::string& linea);

    std::filesystem::path carpeta_;
    int cerrojo_ = -1;
    std::mutex mutex_;
    std::map<std::pair<int, std::int64_t>, EntradaManifiesto> previas_;
    std::optional<CorridaManifiesto> propia_;  // this run, once begun
    // The manifest as read so far by Vigente: held open, so a rewrite is seen as another file.
    int leido_ = -1;
    std::size_t leidoHasta_ = 0;
    std::map<std::pair<int, std::int64_t>, EntradaManifiesto> vigentes_;
};

}  // namespace tpx
