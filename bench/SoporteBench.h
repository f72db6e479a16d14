#pragma once
// What the benchmarks share: the full size of a law's data, a temporary folder removed at the end,
// the process's peak memory, and the run of the registered benchmarks.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace bench {

// Full size of a law's data: 250k plans of 12 installments and 4 detail rows each.
inline constexpr int Presentaciones = 250000;
inline constexpr int CuotasPorPlan = 12;
inline constexpr int FilasPorPresentacion = 4;

// "<temporary folder>/tpx-bench-<nombre>-<pid>", made when first asked for.
class Carpeta {
public:
    explicit Carpeta(const std::string& nombre) {
        ruta_ = std::filesystem::temp_directory_path() / ("tpx-bench-" + nombre + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(ruta_);
    }
    ~Carpeta() { Borro(); }
    Carpeta(const Carpeta&) = delete;
    Carpeta& operator=(const Carpeta&) = delete;
    void Borro() {
        std::error_code ec;
        std::filesystem::remove_all(ruta_, ec);
    }
    const std::filesystem::path& Ruta() const { return ruta_; }

private:
    std::filesystem::path ruta_;
};

inline void MemoriaMaxima(benchmark::State& state) {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["memoria_max_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Runs the registered benchmarks after `preparo` (data written once, not measured); a failure is
// told on stderr and gives 1. The temporary folder is removed at the end.
inline int CorroBancos(int argc, char** argv, Carpeta* temporal, const std::function<void()>& preparo = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int salida = 0;
    try {
        if (preparo) preparo();
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        salida = 1;
    }
    benchmark::Shutdown();
    if (temporal) temporal->Borro();
    return salida;
}

}  // namespace bench
