// A coupon read while the moratorium system replaces or rewrites the detail file is the coupon
// of one version of that file, or is refused: never a mix of both.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Moratoria.h"
#include "common/Error.h"
#include "db/EscritorDbf.h"

// GCC 12 reports a false "maybe uninitialized" inside std::variant for the row initialisers below.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

namespace fs = std::filesystem;
using tpx::Valor;

// A detail file with many other plans' rows (so writing it takes a while) and this plan's
// three taxes with amounts that differ between versions.
void EscriboDetalle(const fs::path& archivo, double factor) {
    tpx::EscritorDbf det(archivo, {{"NPRESEN", 'N', 8}, {"CCODIMPUES", 'C', 3}, {"NIMPUESDEC", 'N', 14, 2},
                                   {"NRETENDEC", 'N', 14, 2}, {"NPAGCTADEC", 'N', 14, 2}, {"NACTUALPAR", 'N', 14, 2},
                                   {"NINTRESPAR", 'N', 14, 2}, {"CCODACTUAC", 'C', 3}});
    auto fila = [&](std::int64_t pres, const char* imp, double declarado) {
        det.Agregar({Valor(pres), Valor(imp), Valor(declarado), Valor(0.0), Valor(0.0), Valor(10.0 * factor),
                     Valor(1.0 * factor), Valor()});
    };
    for (std::int64_t p = 2; p < 20000; ++p) fila(p, "IIB", 100.0);
    fila(1, "IIB", 1000.0 * factor);
    fila(1, "SEL", 300.0);
    fila(1, "INM", 200.0 * factor);
    for (std::int64_t p = 20000; p < 40000; ++p) fila(p, "SEL", 50.0);
}

std::string Huella(const tpx::ValoresCupon& v) {
    std::string h;
    for (const auto& r : v.Ranuras) h += (r ? *r : "-") + "|";
    return h + v.LineaPago + "|" + v.DatosPDF417;
}

void Escribo(const fs::path& archivo, const std::string& bytes, bool enElLugar) {
    const fs::path destino = enElLugar ? archivo : fs::path(archivo.string() + ".tmp");
    const int fd = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (std::size_t hecho = 0; hecho < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + hecho, std::min<std::size_t>(64 << 10, bytes.size() - hecho));
        ASSERT_GT(n, 0);
        hecho += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!enElLugar) fs::rename(destino, archivo);
}

TEST(VersionUnica, CuponesMientrasElDetalleSeReemplazaOReescribe) {
    prueba::Plan plan;
    plan.Presentacion = 1;
    plan.DeudTotal = 3000;
    plan.ImpCtaSin = 250;
    prueba::Moratoria m(tpx::PerfilLey::Ley4798(), plan, {}, {{"IIB", "1", Valor(1)}, {"SEL", "1", Valor(2)}, {"INM", "1", Valor(3)}});
    const fs::path det = m.Carpeta() / "sistema" / "Datos" / "z729Det.dbf";
    const fs::path a = m.Carpeta() / "a.dbf", b = m.Carpeta() / "b.dbf";
    EscriboDetalle(a, 1.0);
    EscriboDetalle(b, 2.0);
    const std::string bytesA = prueba::LeoArchivo(a), bytesB = prueba::LeoArchivo(b);

    auto cupon = [&] {
        tpx::ValoresCupon v;
        prueba::CorroCupon(m.Solicitud(), v);
        return Huella(v);
    };
    Escribo(det, bytesA, false);
    const std::string huellaA = cupon();
    Escribo(det, bytesB, false);
    const std::string huellaB = cupon();
    ASSERT_NE(huellaA, huellaB);

    for (bool enElLugar : {false, true}) {
        std::atomic<bool> fin{false};
        std::atomic<int> escritos{0};
        std::thread escritor([&] {
            // The other system writes now and then, not without pause.
            for (int i = 0; !fin; ++i) {
                Escribo(det, i % 2 ? bytesA : bytesB, enElLugar);
                escritos = i + 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
        int deA = 0, deB = 0, rechazados = 0, otros = 0;
        std::string ejemplo;
        const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (int i = 0; i < 400 && std::chrono::steady_clock::now() < hasta; ++i) {
            try {
                const std::string h = cupon();
                if (h == huellaA) ++deA;
                else if (h == huellaB) ++deB;
                else if (++otros == 1) ejemplo = h;
            } catch (const tpx::ErrorTpx&) {
                ++rechazados;
            }
        }
        fin = true;
        escritor.join();
        EXPECT_EQ(otros, 0) << (enElLugar ? "reescrito" : "reemplazado") << ": " << ejemplo;
        // Once the file rests, the coupon is that of the version written last.
        EXPECT_EQ(cupon(), escritos % 2 ? huellaB : huellaA) << (enElLugar ? "reescrito" : "reemplazado");
        std::printf("%s: %d de la versión A, %d de la B, %d rechazados\n", enElLugar ? "reescrito" : "reemplazado",
                    deA, deB, rechazados);
    }
}

}  // namespace
