// Speed of the "dbase" module on files of the moratorium system's sizes: an indexed lookup
// against a full scan of the same detail file, the index rebuild after the file changes, and
// every statement of one coupon (250k plans, 3M installments, 1M detail rows).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/ModuloDbase.h"

namespace {

namespace fs = std::filesystem;

struct Campo {
    const char* Nombre;
    char Tipo;
    int Largo;
    int Decimales;
};

// A small dBASE III writer, enough for the benchmark's files; `fila(n, registro)` fills record n
// (deleted flag already blank, fields blank-filled).
void EscriboDbf(const fs::path& ruta, const std::vector<Campo>& campos, std::uint32_t filas,
                const std::function<void(std::uint32_t, char*)>& fila) {
    std::uint16_t largoRegistro = 1;
    for (const auto& c : campos) largoRegistro += static_cast<std::uint16_t>(c.Largo);
    const std::uint16_t largoCabecera = static_cast<std::uint16_t>(32 + 32 * campos.size() + 1);
    std::string cab(32, '\0');
    cab[0] = 0x03;
    cab[1] = 124; cab[2] = 1; cab[3] = 1;
    std::memcpy(&cab[4], &filas, 4);  // little-endian machine
    std::memcpy(&cab[8], &largoCabecera, 2);
    std::memcpy(&cab[10], &largoRegistro, 2);
    cab[29] = 0x02;
    for (const auto& c : campos) {
        std::string d(32, '\0');
        std::memcpy(d.data(), c.Nombre, std::strlen(c.Nombre));
        d[11] = c.Tipo;
        d[16] = static_cast<char>(c.Largo);
        d[17] = static_cast<char>(c.Decimales);
        cab += d;
    }
    cab += '\x0D';
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(cab.data(), static_cast<std::streamsize>(cab.size()));
    std::vector<char> bloque;
    const std::uint32_t porBloque = 8192;
    for (std::uint32_t n = 0; n < filas; n += porBloque) {
        const std::uint32_t cant = std::min(porBloque, filas - n);
        bloque.assign(static_cast<std::size_t>(cant) * largoRegistro, ' ');
        for (std::uint32_t i = 0; i < cant; ++i) fila(n + i, bloque.data() + static_cast<std::size_t>(i) * largoRegistro);
        f.write(bloque.data(), static_cast<std::streamsize>(bloque.size()));
    }
    f.put('\x1A');
}

// Writes a number right-aligned in a field of `largo` bytes.
void Numero(char* p, int largo, double v, int decimales) {
    char b[64];
    int n = std::snprintf(b, sizeof b, "%*.*f", largo, decimales, v);
    std::memcpy(p, b + (n - largo), static_cast<std::size_t>(largo));
}
void Texto(char* p, const char* s) { std::memcpy(p, s, std::strlen(s)); }

const std::vector<Campo> CamposDet{{"NPRESEN", 'N', 8, 0},     {"CCODIMPUES", 'C', 3, 0}, {"NIMPUESDEC", 'N', 14, 2},
                                   {"NRETENDEC", 'N', 14, 2},  {"NPAGCTADEC", 'N', 14, 2}, {"NACTUALPAR", 'N', 14, 2},
                                   {"NINTRESPAR", 'N', 14, 2}, {"CCODACTUAC", 'C', 3, 0}};
const char* Codigos[] = {"IIB", "SEL", "ACT", "REC"};

// Four detail rows per presentation, in presentation order.
void EscriboDetalle(const fs::path& ruta, std::uint32_t filas) {
    EscriboDbf(ruta, CamposDet, filas, [](std::uint32_t n, char* r) {
        char* p = r + 1;
        Numero(p, 8, 1 + n / 4, 0); p += 8;
        Texto(p, Codigos[n % 4]); p += 3;
        Numero(p, 14, 1000.0 + n % 997, 2); p += 14;
        Numero(p, 14, (n % 7) * 1.5, 2); p += 14;
        Numero(p, 14, (n % 5) * 2.25, 2); p += 14;
        Numero(p, 14, 10.0 + n % 13, 2); p += 14;
        Numero(p, 14, 1.0 + n % 3, 2); p += 14;
        if (n % 4 >= 2) Texto(p, n % 4 == 2 ? "A01" : "R01");
    });
}

class Carpeta {
public:
    Carpeta() {
        ruta_ = fs::temp_directory_path() / ("tpx-bench-dbase-" + std::to_string(::getpid()));
        fs::create_directories(ruta_);
    }
    ~Carpeta() {
        std::error_code ec;
        fs::remove_all(ruta_, ec);
    }
    const fs::path& Ruta() const { return ruta_; }

private:
    fs::path ruta_;
};

Carpeta& Temporal() {
    static Carpeta c;
    return c;
}

// The detail file of `filas` rows, in its own folder, written once.
fs::path CarpetaDetalle(std::uint32_t filas) {
    static std::map<std::uint32_t, fs::path> hechas;
    auto it = hechas.find(filas);
    if (it != hechas.end()) return it->second;
    fs::path dir = Temporal().Ruta() / ("det" + std::to_string(filas));
    fs::create_directories(dir);
    EscriboDetalle(dir / "z729Det.dbf", filas);
    return hechas[filas] = dir;
}

constexpr std::uint32_t Presentaciones = 250000;

// The six files of a law at full size, written once.
fs::path CarpetaLey() {
    static fs::path dir;
    if (!dir.empty()) return dir;
    dir = Temporal().Ruta() / "ley" / "Datos";
    fs::create_directories(dir);
    EscriboDbf(dir / "z729Pres.dbf",
               {{"NPRESEN", 'N', 8, 0}, {"NCUIT", 'N', 11, 0}, {"NCTACTE", 'N', 10, 0}, {"CAPYNOM", 'C', 40, 0},
                {"CNOMCALLE", 'C', 30, 0}, {"NNRODOM", 'N', 5, 0}, {"NCODLOC", 'N', 4, 0}, {"NCODPAGO", 'N', 1, 0},
                {"FPRESEN", 'D', 8, 0}},
               Presentaciones, [](std::uint32_t n, char* r) {
                   char* p = r + 1;
                   Numero(p, 8, n + 1, 0); p += 8;
                   Numero(p, 11, 20000000000.0 + n, 0); p += 11;
                   Numero(p, 10, n * 3, 0); p += 10;
                   Texto(p, "PE\xA5" "A NU\xA5" "EZ JUAN"); p += 40;
                   Texto(p, "AV. MARISCAL LOPEZ"); p += 30;
                   Numero(p, 5, n % 9999, 0); p += 5;
                   Numero(p, 4, n % 100, 0); p += 4;
                   Numero(p, 1, 2, 0); p += 1;
                   Texto(p, "20230115");
               });
    EscriboDbf(dir / "z729Cuo.dbf",
               {{"NPRESEN", 'N', 8, 0}, {"NCUOTA", 'N', 3, 0}, {"FVENCIM", 'D', 8, 0}, {"NIMPORTE", 'N', 14, 2}},
               Presentaciones * 12, [](std::uint32_t n, char* r) {
                   char* p = r + 1;
                   Numero(p, 8, 1 + n / 12, 0); p += 8;
                   Numero(p, 3, 1 + n % 12, 0); p += 3;
                   char f[9];
                   std::snprintf(f, sizeof f, "2024%02u10", 1 + n % 12);
                   Texto(p, f); p += 8;
                   Numero(p, 14, 150.0 + n % 50, 2);
               });
    EscriboDbf(dir / "z729Loca.dbf", {{"NCODLOC", 'N', 4, 0}, {"CNOMLOC", 'C', 30, 0}}, 100,
               [](std::uint32_t n, char* r) {
                   Numero(r + 1, 4, n, 0);
                   Texto(r + 5, "ENCARNACI\xA2N");
               });
    EscriboDetalle(dir / "z729Det.dbf", Presentaciones * 4);
    EscriboDbf(dir / "z729Trib.dbf", {{"CCODTRIBU", 'C', 3, 0}, {"CTIPTRIBU", 'C', 1, 0}, {"NLINEADISC", 'N', 2, 0}}, 4,
               [](std::uint32_t n, char* r) {
                   Texto(r + 1, Codigos[n]);
                   Texto(r + 4, n < 2 ? "1" : "2");
                   Numero(r + 5, 2, n + 1, 0);
               });
    return dir;
}

class Base {
public:
    Base() {
        sqlite3_open(":memory:", &db_);
        tpx::RegistroModuloDbase(db_);
    }
    ~Base() { sqlite3_close(db_); }
    void Ejecuto(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n%s\n", sql.c_str(), err);
            std::abort();
        }
    }
    void Vinculo(const std::string& tabla, const fs::path& carpeta) {
        Ejecuto("CREATE VIRTUAL TABLE \"" + tabla + "\" USING dbase('dBASE IV;DATABASE=" + carpeta.string() + "/', '" +
                tabla + "')");
    }
    // Runs a statement to its end; the number of rows.
    long Filas(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n%s\n", sql.c_str(), sqlite3_errmsg(db_));
            std::abort();
        }
        long n = 0;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) benchmark::DoNotOptimize(sqlite3_column_type(st, i));
            ++n;
        }
        if (rc != SQLITE_DONE) {
            std::fprintf(stderr, "%s\n%s\n", sql.c_str(), sqlite3_errmsg(db_));
            std::abort();
        }
        sqlite3_finalize(st);
        return n;
    }

private:
    sqlite3* db_ = nullptr;
};

// A new modification time, as when the moratorium system writes the file.
void Toco(const fs::path& archivo) {
    static long paso = 0;
    struct timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[1] = t[0];
    t[1].tv_sec += ++paso;
    utimensat(AT_FDCWD, archivo.c_str(), t, 0);
}

void MemoriaMaxima(benchmark::State& state) {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["memoria_max_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

const std::string ConsultaDetalle = "SELECT NPRESEN, CCODIMPUES, NIMPUESDEC FROM z729Det WHERE ";

void BM_DetalleBusquedaIndexada(benchmark::State& state) {
    const auto filas = static_cast<std::uint32_t>(state.range(0));
    Base b;
    b.Vinculo("z729Det", CarpetaDetalle(filas));
    b.Filas(ConsultaDetalle + "NPRESEN = 1");  // builds the index
    std::mt19937 azar(1);
    long leidas = 0;
    for (auto _ : state) leidas += b.Filas(ConsultaDetalle + "NPRESEN = " + std::to_string(1 + azar() % (filas / 4)));
    state.SetItemsProcessed(leidas);
    MemoriaMaxima(state);
}

void BM_DetalleRecorridoCompleto(benchmark::State& state) {
    const auto filas = static_cast<std::uint32_t>(state.range(0));
    Base b;
    b.Vinculo("z729Det", CarpetaDetalle(filas));
    std::mt19937 azar(1);
    for (auto _ : state)
        // "+NPRESEN" is not a column constraint: the same question answered by a full scan.
        b.Filas(ConsultaDetalle + "+NPRESEN = " + std::to_string(1 + azar() % (filas / 4)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * filas);
    MemoriaMaxima(state);
}

void BM_DetalleIndiceTrasCambio(benchmark::State& state) {
    const auto filas = static_cast<std::uint32_t>(state.range(0));
    const fs::path dir = CarpetaDetalle(filas);
    Base b;
    b.Vinculo("z729Det", dir);
    for (auto _ : state) {
        state.PauseTiming();
        Toco(dir / "z729Det.dbf");
        state.ResumeTiming();
        b.Filas(ConsultaDetalle + "NPRESEN = 7");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * filas);
    MemoriaMaxima(state);
}

// Every statement one coupon runs against the attached tables.
void UnCupon(Base& b, long p, long c) {
    const std::string P = std::to_string(p), C = std::to_string(c);
    b.Filas("SELECT nPresen, nCodPago FROM z729Pres WHERE nPresen=" + P);
    b.Filas("SELECT nPresen, nCuota,fVencim FROM z729Cuo WHERE nPresen = " + P + " And nCuota  = " + C);
    b.Filas("SELECT p.nPresen, p.nCuit, p.nCtaCte, p.cApyNom, p.cNomCalle, p.nNroDom, c.nCuota, c.fVencim, "
            "c.nImporte, l.cNomLoc, m.c1 FROM (((z729PRES As p INNER JOIN z729CUO As c ON p.nPresen=c.nPresen )  "
            "INNER JOIN z729Loca As l ON p.nCodLoc=l.nCodLoc) LEFT JOIN Manchas As m ON m.nPresen=p.nPresen) "
            "WHERE p.nPresen=" + P + " And c.nCuota =" + C);
    b.Filas("SELECT z729DET.NPRESEN, z729DET.CCODIMPUES, Sum([NIMPUESDEC]- ([nRetenDec]+[nPagCtaDec])) AS Saldo, "
            "z729TRIB.NLINEADISC  FROM z729DET INNER JOIN z729TRIB  ON z729DET.CCODIMPUES = z729TRIB.CCODTRIBU "
            "WHERE (((Z729TRIB.CTIPTRIBU)='1') AND  (([NIMPUESDEC]-([nRetenDec]+[nPagCtaDec]))>=0)) "
            "GROUP BY z729DET.NPRESEN, z729DET.CCODIMPUES, z729TRIB.NLINEADISC HAVING z729DET.NPRESEN = " + P);
    b.Filas("SELECT z729DET.NPRESEN, Sum(z729DET.NACTUALPAR) AS TotActual, Sum(z729DET.NINTRESPAR) AS TotIntRes "
            "From z729DET GROUP BY z729DET.NPRESEN HAVING z729DET.NPRESEN = " + P);
    for (const char* codigo : {"ACT", "REC"})
        b.Filas("SELECT z729Det.NPRESEN, Sum(z729Det.NIMPUESDEC) AS TotActual From z729Det "
                "Where (((z729Det.CCODACTUAC) <> '')) GROUP BY z729Det.NPRESEN, z729Det.CCODIMPUES "
                "HAVING (((z729Det.NPRESEN)=" + P + " ) AND ((z729Det.CCODIMPUES)='" + codigo + "'))");
}

void PreparoLey(Base& b) {
    const fs::path dir = CarpetaLey();
    for (const char* t : {"z729Pres", "z729Cuo", "z729Loca", "z729Det", "z729Trib"}) b.Vinculo(t, dir);
    b.Ejecuto("CREATE TABLE Manchas (nPresen INTEGER, c1 TEXT, mancha BLOB)");
}

void BM_CuponIndexado(benchmark::State& state) {
    Base b;
    PreparoLey(b);
    UnCupon(b, 1, 1);
    std::mt19937 azar(2);
    const auto antes = tpx::ContadoresModuloDbase();
    for (auto _ : state) UnCupon(b, 1 + azar() % Presentaciones, 1 + azar() % 12);
    const auto despues = tpx::ContadoresModuloDbase();
    state.counters["recorridos_completos"] =
        static_cast<double>(despues.RecorridosCompletos - antes.RecorridosCompletos) / state.iterations();
    MemoriaMaxima(state);
}

void BM_CuponTrasCambio(benchmark::State& state) {
    Base b;
    PreparoLey(b);
    UnCupon(b, 1, 1);
    const fs::path dir = CarpetaLey();
    std::mt19937 azar(3);
    const auto antes = tpx::ContadoresModuloDbase();
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* t : {"z729Pres.dbf", "z729Cuo.dbf", "z729Det.dbf"}) Toco(dir / t);
        state.ResumeTiming();
        UnCupon(b, 1 + azar() % Presentaciones, 1 + azar() % 12);
    }
    state.counters["indices_rehechos"] =
        static_cast<double>(tpx::ContadoresModuloDbase().IndicesConstruidos - antes.IndicesConstruidos) /
        state.iterations();
    MemoriaMaxima(state);
}

}  // namespace

BENCHMARK(BM_DetalleBusquedaIndexada)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetalleRecorridoCompleto)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetalleIndiceTrasCambio)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CuponIndexado)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CuponTrasCambio)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
