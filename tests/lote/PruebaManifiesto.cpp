// Runs of a batch into one folder through its manifest, on a fresh copy of the demo data for
// each case: a file is kept only when nothing it was made from changed and it is intact, each
// rebuilt file equals a fresh build and says why it was rebuilt; the summary keeps every run
// and every process; a damaged record refuses its plan only; the summary is valid UTF-8.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "common/ArchivoNuevo.h"
#include "common/Error.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "db/LectorDbf.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "lote/Lote.h"
#include "lote/Manifiesto.h"
#include "soporte/ColumnasLey.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

namespace fs = std::filesystem;

namespace {

using prueba::Perfil;

// One text file per plan ("<ley>-<presentación>.txt"): a line per copy, written whole.
class FabricaTextos : public tpx::FabricaDestinos {
public:
    FabricaTextos(fs::path carpeta, int ley) : carpeta_(std::move(carpeta)), ley_(ley) {}
    struct Destino : tpx::DestinoCupones {
        tpx::ArchivoNuevo archivo;
        explicit Destino(fs::path nombre) : archivo(std::move(nombre)) {}
        void Agrego(const tpx::DatosInforme& d) override {
            auto f = tpx::LeoRanuras(d.Ranuras);
            const std::string linea = f["fPres"] + ";" + f["fCuota"] + ";" + f["fCopia"] + ";" + f["fTotPagar"] + ";" +
                                      f["fDomicilio"] + "\n";
            archivo.Escribo(linea.data(), linea.size());
        }
        fs::path Termino() override {
            archivo.Confirmo();
            return archivo.Destino();
        }
    };
    std::unique_ptr<tpx::DestinoCupones> Abro(std::int64_t p) override {
        std::lock_guard<std::mutex> l(mutex_);
        abiertos.insert(p);
        const fs::path archivo = carpeta_ / (std::to_string(ley_) + "-" + std::to_string(p) + ".txt");
        // As the batch's PDF files: a link at the plan's name is not followed.
        if (fs::is_symlink(archivo)) fs::remove(archivo);
        return std::make_unique<Destino>(archivo);
    }
    std::set<std::int64_t> abiertos;

private:
    fs::path carpeta_;
    int ley_;
    std::mutex mutex_;
};

// What a run asks for.
struct Pedido {
    int Ley = 4798;
    tpx::Fecha Desde{2024, 1, 1};
    tpx::Fecha Hasta{2024, 4, 30};
    std::string Clave = "ambos, 1 por hoja";
    std::int64_t PlanDesde = 0, PlanHasta = 0;
    std::size_t CancelarEn = 0;  // cancel once that many installments are done (0: never)
    std::function<void()> PrimeraCuota = {};  // called once, after the run's first installment
};

struct Corrida {
    std::vector<tpx::PlanDelLote> Planes;
    tpx::ResultadoLote Resultado;
    std::set<std::int64_t> Abiertos;
};

// A fresh copy of the demo data of both laws, linked to its own local database.
class Datos {
public:
    Datos() {
        tpx::GeneroDemo(carpeta_.Ruta());
        tpx::BaseDatos::Crear(carpeta_.Ruta() / "Marbeq.db");
        base_ = tpx::BaseDatos::Abrir(carpeta_.Ruta() / "Marbeq.db");
        for (int ley : prueba::NumerosDeLeyes()) {
            std::string ruta, texto = (carpeta_.Ruta() / ("Ley" + std::to_string(ley))).string();
            tpx::CargoCamino(*base_, Perfil(ley), ruta);
            if (!tpx::VinculoCarpeta(*base_, Perfil(ley), texto, ruta)) throw tpx::ErrorTpx("no se vinculó " + texto);
        }
    }
    tpx::BaseDatos& Base() { return *base_; }
    fs::path Dbf(int ley, tpx::TablaLey tabla) const {
        return carpeta_.Ruta() / ("Ley" + std::to_string(ley)) / "Datos" / (Perfil(ley).Tabla(tabla) + ".dbf");
    }

    // Overwrites, in place, field `campo` (or the deleted flag, when empty) of the records of
    // `tabla` whose `clave` field holds `valor`; the file keeps its size. Returns how many. The
    // fields are named as the program reads them, and found under the law's own names.
    int Parcho(int ley, tpx::TablaLey tabla, const std::string& clave, std::int64_t valor, const std::string& campo,
               const std::string& bytes) {
        const fs::path archivo = Dbf(ley, tabla);
        std::uint32_t cabecera = 0, largo = 0, registros = 0, desdeClave = 0, largoClave = 0, desde = 0;
        {
            tpx::LectorDbf lector(archivo);
            registros = lector.Registros();
            largo = lector.LongitudRegistro();
            const auto& c = lector.Campos()[prueba::IndiceColumna(lector, Perfil(ley), tabla, clave)];
            desdeClave = c.Desplazamiento;
            largoClave = c.Longitud;
            if (!campo.empty()) desde = lector.Campos()[prueba::IndiceColumna(lector, Perfil(ley), tabla, campo)].Desplazamiento;
        }
        std::string texto = prueba::LeoArchivo(archivo);
        cabecera = static_cast<std::uint8_t>(texto[8]) | (static_cast<std::uint8_t>(texto[9]) << 8);
        int parchados = 0;
        for (std::uint32_t n = 0; n < registros; ++n) {
            const std::size_t r = cabecera + std::size_t(n) * largo;
            std::string valorClave = texto.substr(r + desdeClave, largoClave);
            valorClave.erase(0, valorClave.find_first_not_of(' '));
            if (valorClave != std::to_string(valor)) continue;
            texto.replace(r + desde, bytes.size(), bytes);
            ++parchados;
        }
        std::ofstream(archivo, std::ios::binary | std::ios::trunc) << texto;
        return parchados;
    }

    // Another connection to the same local database, as another process has.
    std::unique_ptr<tpx::BaseDatos> OtraConexion() const { return tpx::BaseDatos::Abrir(carpeta_.Ruta() / "Marbeq.db"); }

    Corrida Corro(const fs::path& salida, const Pedido& p, tpx::BaseDatos* conexion = nullptr) {
        tpx::BaseDatos& base = conexion ? *conexion : Base();
        fs::create_directories(salida);
        tpx::ManifiestoLote manifiesto(salida);
        const std::string id = "corrida" + std::to_string(++corridas_);
        manifiesto.Empiezo({id, "prueba"});
        const auto planes = tpx::PlanesConVencimiento(base, Perfil(p.Ley), p.Desde, p.Hasta, p.PlanDesde, p.PlanHasta);
        FabricaTextos fabrica(salida, p.Ley);
        std::atomic<bool> cancelar{false};
        tpx::OpcionesLote o;
        o.Hoy = {2024, 5, 1};
        o.ArchivoResumen = salida / "resumen.csv";
        o.Manifiesto = &manifiesto;
        o.ClavePedido = p.Clave;
        o.Corrida = id;
        o.Cancelar = &cancelar;
        bool primera = true;
        if (p.CancelarEn || p.PrimeraCuota)
            o.AvisoAvance = [&](const tpx::Avance& a) {
                if (p.CancelarEn && a.Hechas >= p.CancelarEn) cancelar = true;
                if (p.PrimeraCuota && std::exchange(primera, false)) p.PrimeraCuota();
            };
        Corrida c;
        c.Planes = planes;
        c.Resultado = tpx::CorroLote(base, Perfil(p.Ley), planes, fabrica, o);
        c.Abiertos = fabrica.abiertos;
        return c;
    }

private:
    prueba::CarpetaTemporal carpeta_;
    std::unique_ptr<tpx::BaseDatos> base_;
    std::atomic<int> corridas_{0};  // two runs may begin at once
};

// The folder's plan files and their contents.
std::map<std::string, std::string> Archivos(const fs::path& carpeta) {
    std::map<std::string, std::string> r;
    for (const auto& e : fs::directory_iterator(carpeta))
        if (e.path().extension() == ".txt" && e.path().filename() != tpx::ManifiestoLote::NombreArchivo)
            r[e.path().filename().string()] = prueba::LeoArchivo(e.path());
    return r;
}

// The summary with the folder's name taken out, to compare two folders.
std::string Resumen(const fs::path& carpeta) {
    std::string t = prueba::LeoArchivo(carpeta / "resumen.csv");
    const std::string c = carpeta.string();
    for (std::size_t i; (i = t.find(c)) != std::string::npos;) t.replace(i, c.size(), "<salida>");
    return t;
}

bool Utf8Valido(const std::string& t) {
    for (std::size_t i = 0; i < t.size();) {
        const auto c = static_cast<unsigned char>(t[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > t.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(t[i + k]) & 0xc0) != 0x80) return false;
        i += n;
    }
    return true;
}

constexpr std::int64_t Blanco = tpx::Demo::PresApostrofe;  // the plan each case touches

std::string NombreBlanco() { return "4798-" + std::to_string(Blanco) + ".txt"; }

std::int64_t LocalidadDe(const fs::path& pres, const tpx::PerfilLey& perfil, std::int64_t presentacion) {
    tpx::LectorDbf lector(pres);
    const std::size_t iPres = prueba::IndiceColumna(lector, perfil, tpx::TablaLey::Pres, "nPresen"),
                      iLoc = prueba::IndiceColumna(lector, perfil, tpx::TablaLey::Pres, "nCodLoc");
    for (const auto& f : lector.LeoTodo())
        if (f[iPres].AEntero() == presentacion) return f[iLoc].AEntero();
    return -1;
}

const char* const PedidoDistinto = "se pidió otra cosa (período, cuotas, ejemplares, cupones por hoja, plantilla o versión)";
const char* const ArchivoAlterado = "su archivo falta o no es el que se escribió";

}  // namespace

// A second run into the folder of a first: what changed in between decides which files stay.
// Every file the second run leaves is the one a fresh run gives.
TEST(SegundaCorrida, UnArchivoSeConservaSoloSiNadaDeLoQueLoHizoCambio) {
    struct Caso {
        const char* nombre;
        std::function<void(Datos&, const fs::path& salida, Pedido& segundo)> cambio;
        // The plans rebuilt: those asked otherwise (other installments, other options), only
        // the target, or none; and why.
        enum { Ninguno, ElBlanco, OtroPedido } rehechos;
        const char* motivo;
    };
    const Caso casos[] = {
        {"nada cambió", [](Datos&, const fs::path&, Pedido&) {}, Caso::Ninguno, nullptr},
        {"otro período", [](Datos&, const fs::path&, Pedido& p) { p.Desde = {2024, 2, 1}; }, Caso::OtroPedido, PedidoDistinto},
        {"otras opciones", [](Datos&, const fs::path&, Pedido& p) { p.Clave = "contribuyente, 1 por hoja"; },
         Caso::OtroPedido, PedidoDistinto},
        {"archivo vacío",
         [](Datos&, const fs::path& s, Pedido&) { std::ofstream(s / NombreBlanco(), std::ios::trunc); },
         Caso::ElBlanco, ArchivoAlterado},
        {"archivo de texto",
         [](Datos&, const fs::path& s, Pedido&) { std::ofstream(s / NombreBlanco(), std::ios::trunc) << "hola\n"; },
         Caso::ElBlanco, ArchivoAlterado},
        {"archivo cortado",
         [](Datos&, const fs::path& s, Pedido&) { fs::resize_file(s / NombreBlanco(), fs::file_size(s / NombreBlanco()) / 2); },
         Caso::ElBlanco, ArchivoAlterado},
        {"un byte cambiado",
         [](Datos&, const fs::path& s, Pedido&) {
             std::string t = prueba::LeoArchivo(s / NombreBlanco());
             t[t.size() / 2] ^= 1;
             std::ofstream(s / NombreBlanco(), std::ios::trunc | std::ios::binary) << t;
         },
         Caso::ElBlanco, ArchivoAlterado},
        {"archivo borrado", [](Datos&, const fs::path& s, Pedido&) { fs::remove(s / NombreBlanco()); }, Caso::ElBlanco,
         ArchivoAlterado},
        // Even to the very same bytes: a link could name anything.
        {"enlace en su lugar",
         [](Datos&, const fs::path& s, Pedido&) {
             fs::copy_file(s / NombreBlanco(), s / "copia.bin");
             fs::remove(s / NombreBlanco());
             fs::create_symlink(s / "copia.bin", s / NombreBlanco());
         },
         Caso::ElBlanco, ArchivoAlterado},
        {"datos del plan cambiados",
         [](Datos& d, const fs::path&, Pedido&) { ASSERT_EQ(d.Parcho(4798, tpx::TablaLey::Pres, "nPresen", Blanco, "cNomCalle", "OTRA CALLE"), 1); },
         Caso::ElBlanco, "cambiaron los datos del plan"},
        // The plan's line of the manifest edited by hand: the entry is not trusted.
        {"manifiesto alterado",
         [](Datos&, const fs::path& s, Pedido&) {
             std::string t = prueba::LeoArchivo(s / tpx::ManifiestoLote::NombreArchivo);
             const auto i = t.find("\t" + std::to_string(Blanco) + "\t");
             ASSERT_NE(i, std::string::npos);
             const auto tab = t.find("\t" + NombreBlanco(), i);
             ASSERT_NE(tab, std::string::npos);
             t[tab - 1] = t[tab - 1] == '9' ? '8' : '9';  // the total's last digit
             std::ofstream(s / tpx::ManifiestoLote::NombreArchivo, std::ios::trunc | std::ios::binary) << t;
         },
         Caso::ElBlanco, nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Datos datos;
        prueba::CarpetaTemporal tmp;
        const fs::path salida = tmp.Ruta() / "lote";
        Pedido primero, segundo;
        const Corrida uno = datos.Corro(salida, primero);
        ASSERT_FALSE(uno.Resultado.Cancelado);
        ASSERT_TRUE(uno.Abiertos.count(Blanco));
        c.cambio(datos, salida, segundo);
        const Corrida dos = datos.Corro(salida, segundo);
        // The reference: the same request into an empty folder, after the change.
        const Corrida fresca = datos.Corro(tmp.Ruta() / "fresca", segundo);
        // A plan that had refused installments has no file to keep: it is always tried again.
        std::set<std::int64_t> sinArchivo;
        for (const auto& f : uno.Resultado.Filas)
            if (f.Archivo.empty()) sinArchivo.insert(f.Presentacion);
        ASSERT_FALSE(sinArchivo.count(Blanco));
        // Asked otherwise: other options, or other installments of the plan.
        auto pedidoDistinto = [&](std::int64_t p) {
            if (c.rehechos != Caso::OtroPedido) return false;
            if (segundo.Clave != primero.Clave) return true;
            auto en = [p](const std::vector<tpx::PlanDelLote>& v) {
                return std::find_if(v.begin(), v.end(), [p](const auto& x) { return x.Presentacion == p; });
            };
            return en(uno.Planes)->Cuotas != en(dos.Planes)->Cuotas;
        };
        std::map<std::string, std::size_t> motivos;
        std::size_t distintos = 0;
        for (const auto& f : dos.Resultado.Filas) {
            SCOPED_TRACE(f.Presentacion);
            const bool distinto = pedidoDistinto(f.Presentacion);
            distintos += distinto;
            const bool rehecho = distinto || sinArchivo.count(f.Presentacion) ||
                                 (c.rehechos == Caso::ElBlanco && f.Presentacion == Blanco);
            EXPECT_EQ(f.Conservado, !rehecho) << distinto;
            if (!sinArchivo.count(f.Presentacion)) {
                EXPECT_EQ(dos.Abiertos.count(f.Presentacion) == 1, rehecho);
            }
            if (distinto) ++motivos[c.motivo];
            else if (sinArchivo.count(f.Presentacion)) ++motivos["tenía cuotas rechazadas"];
            else if (f.Presentacion == Blanco && c.rehechos == Caso::ElBlanco && c.motivo) ++motivos[c.motivo];
        }
        if (c.rehechos == Caso::OtroPedido) {
            EXPECT_GT(distintos, 3u);
        }
        EXPECT_EQ(dos.Resultado.Rehechos, motivos);
        // Whatever was kept or rebuilt, the folder's files are those of a fresh run.
        auto deLaSegunda = Archivos(salida);
        deLaSegunda.erase("copia.bin");
        if (c.rehechos == Caso::OtroPedido) {
            // Files of the first run's plans that this period does not have stay as they were.
            for (auto it = deLaSegunda.begin(); it != deLaSegunda.end();)
                it = Archivos(tmp.Ruta() / "fresca").count(it->first) ? std::next(it) : deLaSegunda.erase(it);
        }
        EXPECT_EQ(deLaSegunda, Archivos(tmp.Ruta() / "fresca"));
        EXPECT_FALSE(fs::is_symlink(salida / NombreBlanco()));
        if (c.rehechos != Caso::OtroPedido) {
            EXPECT_EQ(Resumen(salida), Resumen(tmp.Ruta() / "fresca"));
        }
    }
}

// An installment refused in the first run (its plan's locality record flagged deleted) is
// tried again once the record is back, and the plan's file then has it.
TEST(SegundaCorrida, UnaCuotaRechazadaSeIntentaDeNuevo) {
    Datos datos;
    prueba::CarpetaTemporal tmp;
    const fs::path salida = tmp.Ruta() / "lote";
    const std::int64_t localidad = LocalidadDe(datos.Dbf(4798, tpx::TablaLey::Pres), Perfil(4798), Blanco);
    ASSERT_GT(datos.Parcho(4798, tpx::TablaLey::Loca, "nCodLoc", localidad, "", "*"), 0);
    const Corrida uno = datos.Corro(salida, {});
    const auto fila = std::find_if(uno.Resultado.Filas.begin(), uno.Resultado.Filas.end(),
                                   [](const auto& f) { return f.Presentacion == Blanco; });
    ASSERT_NE(fila, uno.Resultado.Filas.end());
    EXPECT_EQ(fila->Cuotas, 0);
    EXPECT_FALSE(fila->Observacion.empty());
    datos.Parcho(4798, tpx::TablaLey::Loca, "nCodLoc", localidad, "", " ");
    const Corrida dos = datos.Corro(salida, {});
    EXPECT_TRUE(dos.Abiertos.count(Blanco));
    EXPECT_TRUE(dos.Resultado.Rechazadas.empty());
    const Corrida fresca = datos.Corro(tmp.Ruta() / "fresca", {});
    EXPECT_EQ(Archivos(salida), Archivos(tmp.Ruta() / "fresca"));
    EXPECT_EQ(Resumen(salida), Resumen(tmp.Ruta() / "fresca"));
}

// The summary lists every plan of every run into the folder, with its count and total,
// whichever run built it: after a cancelled run and its resume, after the same run twice, after
// a re-run cancelled at once, after an empty period, after two processes (ranges of plans or
// laws) that worked on the folder at the same time.
TEST(SegundaCorrida, ElResumenGuardaCadaCorridaYCadaProceso) {
    Datos datos;
    prueba::CarpetaTemporal tmp;
    const fs::path referencia = tmp.Ruta() / "referencia";
    datos.Corro(referencia, {});
    const std::string completo = Resumen(referencia);
    ASSERT_GT(std::count(completo.begin(), completo.end(), '\n'), 10);

    struct Caso {
        const char* nombre;
        std::vector<Pedido> corridas;
    };
    Pedido cancelada;
    cancelada.CancelarEn = 40;
    Pedido alInstante;
    alInstante.CancelarEn = 1;
    Pedido vacia;
    vacia.Desde = {2031, 1, 1};
    vacia.Hasta = {2031, 1, 2};
    const Caso casos[] = {
        {"interrumpida y retomada", {cancelada, {}}},
        {"la misma dos veces", {{}, {}}},
        {"retomada e interrumpida al instante", {{}, alInstante}},
        {"un período vacío después", {{}, vacia}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const fs::path salida = tmp.Ruta() / c.nombre;
        for (const auto& p : c.corridas) datos.Corro(salida, p);
        EXPECT_EQ(Resumen(salida), completo);
    }

    // Two processes on one folder at once: a split of the range, and then the other law.
    const fs::path compartida = tmp.Ruta() / "compartida";
    fs::create_directories(compartida);
    Pedido bajo, alto;
    bajo.PlanHasta = 100120;
    alto.PlanDesde = 100121;
    {
        auto otra = datos.OtraConexion();
        std::thread t([&] { datos.Corro(compartida, alto, otra.get()); });
        datos.Corro(compartida, bajo);
        t.join();
    }
    EXPECT_EQ(Resumen(compartida), completo);
    Pedido ley4884;
    ley4884.Ley = 4884;
    datos.Corro(compartida, ley4884);
    const fs::path soloLey4884 = tmp.Ruta() / "4884";
    datos.Corro(soloLey4884, ley4884);
    std::string ambas = Resumen(soloLey4884);
    ambas.insert(ambas.find('\n') + 1, completo.substr(completo.find('\n') + 1));
    EXPECT_EQ(Resumen(compartida), ambas);
}

// Two processes running the same batch into one folder at once: each plan is built by one of
// them, and the other takes its entry; both list every plan. Each run, after its first
// installment, waits for the other's first, so both have begun before either has finished a plan.
TEST(SegundaCorrida, DosProcesosNoArmanDosVecesElMismoPlan) {
    Datos datos;
    prueba::CarpetaTemporal tmp;
    const fs::path referencia = tmp.Ruta() / "referencia";
    const Corrida sola = datos.Corro(referencia, {});
    ASSERT_GT(sola.Abiertos.size(), 4u);

    std::mutex m;
    std::condition_variable cv;
    int empezadas = 0;
    Pedido p;
    p.PrimeraCuota = [&] {
        std::unique_lock<std::mutex> l(m);
        ++empezadas;
        cv.notify_all();
        cv.wait(l, [&] { return empezadas >= 2; });
    };
    const fs::path compartida = tmp.Ruta() / "compartida";
    Corrida otra;
    {
        auto conexion = datos.OtraConexion();
        std::thread t([&] { otra = datos.Corro(compartida, p, conexion.get()); });
        const Corrida una = datos.Corro(compartida, p);
        t.join();
        std::set<std::int64_t> dosVeces, alguna = una.Abiertos;
        for (auto pres : otra.Abiertos)
            if (!alguna.insert(pres).second) dosVeces.insert(pres);
        EXPECT_TRUE(dosVeces.empty()) << dosVeces.size() << " planes armados por los dos";
        EXPECT_EQ(alguna, sola.Abiertos);
        EXPECT_EQ(una.Resultado.Filas.size(), sola.Resultado.Filas.size());
    }
    EXPECT_EQ(otra.Resultado.Filas.size(), sola.Resultado.Filas.size());
    EXPECT_EQ(Resumen(compartida), Resumen(referencia));
    EXPECT_EQ(Archivos(compartida), Archivos(referencia));
}

// A plan's claim is one handle's at a time, and goes with its handle or its process, even killed.
TEST(Manifiesto, UnReclamoSeVaConSuProceso) {
    using Reclamo = tpx::ManifiestoLote::Reclamo;
    prueba::CarpetaTemporal tmp;
    tpx::ManifiestoLote uno(tmp.Ruta()), otro(tmp.Ruta());
    {
        Reclamo r(uno, 4798, 100101);
        ASSERT_TRUE(r.Tomado());
        EXPECT_FALSE(Reclamo(otro, 4798, 100101).Tomado());
        EXPECT_TRUE(Reclamo(otro, 4798, 100102).Tomado());
        EXPECT_TRUE(Reclamo(otro, 4884, 100101).Tomado());
    }
    EXPECT_TRUE(Reclamo(otro, 4798, 100101).Tomado());
    // The workers of one run share its handle: one finishing its plan leaves the other's claimed.
    {
        Reclamo r(uno, 4798, 100120);
        EXPECT_TRUE(Reclamo(uno, 4798, 100121).Tomado());
        EXPECT_FALSE(Reclamo(otro, 4798, 100120).Tomado());
    }

    int tubo[2];
    ASSERT_EQ(pipe(tubo), 0);
    const pid_t hijo = fork();
    if (hijo == 0) {
        tpx::ManifiestoLote propio(tmp.Ruta());
        Reclamo r(propio, 4798, 100103);
        const char c = r.Tomado() ? 's' : 'n';
        if (write(tubo[1], &c, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char c = 0;
    ASSERT_EQ(read(tubo[0], &c, 1), 1);
    ASSERT_EQ(c, 's');
    EXPECT_FALSE(Reclamo(otro, 4798, 100103).Tomado());
    kill(hijo, SIGKILL);
    waitpid(hijo, nullptr, 0);
    close(tubo[0]);
    close(tubo[1]);
    EXPECT_TRUE(Reclamo(otro, 4798, 100103).Tomado());
}

// A record whose date or payment mode cannot be read refuses its plan, with the reader's
// message naming the file, and the batch goes on with every other plan.
TEST(SegundaCorrida, UnRegistroDanadoRechazaSoloSuPlan) {
    struct Caso {
        const char* nombre;
        tpx::TablaLey tabla;
        const char* campo;
        const char* bytes;
        const char* archivo;
    };
    const Caso casos[] = {
        {"fecha de vencimiento", tpx::TablaLey::Cuo, "fVencim", "2024XX10", "Cuo.dbf"},
        {"modalidad de pago", tpx::TablaLey::Pres, "nCodPago", "x", "Pres.dbf"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Datos datos;
        const auto antes = tpx::PlanesConVencimiento(datos.Base(), Perfil(4798), {2024, 1, 1}, {2024, 4, 30});
        ASSERT_GT(datos.Parcho(4798, c.tabla, "nPresen", Blanco, c.campo, c.bytes), 0);
        const auto planes = tpx::PlanesConVencimiento(datos.Base(), Perfil(4798), {2024, 1, 1}, {2024, 4, 30});
        ASSERT_EQ(planes.size(), antes.size());
        for (std::size_t i = 0; i < planes.size(); ++i) {
            if (planes[i].Presentacion != Blanco) {
                EXPECT_TRUE(planes[i] == antes[i]) << planes[i].Presentacion;
                continue;
            }
            EXPECT_TRUE(planes[i].Cuotas.empty());
            EXPECT_NE(planes[i].Motivo.find(c.archivo), std::string::npos) << planes[i].Motivo;
        }
        prueba::CarpetaTemporal tmp;
        const Corrida r = datos.Corro(tmp.Ruta(), {});
        ASSERT_EQ(r.Resultado.Filas.size(), planes.size());
        for (const auto& f : r.Resultado.Filas) {
            if (f.Presentacion == Blanco) {
                EXPECT_TRUE(f.Archivo.empty());
                EXPECT_NE(f.Observacion.find(c.archivo), std::string::npos) << f.Observacion;
            } else {
                EXPECT_FALSE(f.Archivo.empty()) << f.Presentacion;
            }
        }
        std::vector<tpx::CuotaRechazada> delBlanco;
        for (const auto& x : r.Resultado.Rechazadas)
            if (x.Presentacion == Blanco) delBlanco.push_back(x);
        ASSERT_EQ(delBlanco.size(), 1u);
        EXPECT_TRUE(delBlanco[0].TodoElPlan);
        EXPECT_NE(prueba::LeoArchivo(tmp.Ruta() / "resumen.csv").find(c.archivo), std::string::npos);
    }
}

// A byte 0xFF in a number field: the plan is refused with the reader's message, and the
// summary shows the byte escaped, valid UTF-8 throughout.
TEST(SegundaCorrida, UnByteQueNoEsUtf8LlegaAlResumenEscapado) {
    Datos datos;
    ASSERT_EQ(datos.Parcho(4798, tpx::TablaLey::Pres, "nPresen", Blanco, "nInteres", "\xFF"), 1);
    prueba::CarpetaTemporal tmp;
    datos.Corro(tmp.Ruta(), {});
    const std::string resumen = prueba::LeoArchivo(tmp.Ruta() / "resumen.csv");
    EXPECT_TRUE(Utf8Valido(resumen));
    EXPECT_NE(resumen.find("\\xFF"), std::string::npos) << resumen;
}

// The manifest's own checks: SHA-256 against known digests, a file's sum, and a line cut short
// by a kill is ignored while the lines before it hold.
TEST(Manifiesto, SumasYLineasCortadas) {
    struct Caso {
        std::string texto;
        const char* hex;
    };
    const Caso casos[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const auto& c : casos) {
        tpx::Sha256 sha;
        sha.Agrego(c.texto);
        EXPECT_EQ(sha.Hex(), c.hex) << c.texto.size();
        // The same bytes in pieces that start and end anywhere in a block.
        for (std::size_t pieza : {1u, 63u, 64u, 65u, 130u}) {
            tpx::Sha256 partes;
            for (std::size_t i = 0; i < c.texto.size(); i += pieza) partes.Agrego(std::string_view(c.texto).substr(i, pieza));
            EXPECT_EQ(partes.Hex(), c.hex) << c.texto.size() << " en piezas de " << pieza;
        }
    }
    // The processor's SHA instructions, where there are, give the plain code's state.
    std::mt19937 azar(19);
    for (std::size_t bloques : {1u, 2u, 5u}) {
        std::vector<std::uint8_t> datos(64 * bloques);
        for (auto& b : datos) b = static_cast<std::uint8_t>(azar());
        std::uint32_t acelerado[8], plano[8];
        for (int i = 0; i < 8; ++i) acelerado[i] = plano[i] = static_cast<std::uint32_t>(azar());
        tpx::BloquesSha256(acelerado, datos.data(), bloques, true);
        tpx::BloquesSha256(plano, datos.data(), bloques, false);
        EXPECT_TRUE(std::equal(acelerado, acelerado + 8, plano)) << bloques << " bloques";
    }
    prueba::CarpetaTemporal tmp;
    std::ofstream(tmp.Ruta() / "a.bin") << "abc";
    const auto suma = tpx::SumaDeArchivo(tmp.Ruta() / "a.bin");
    ASSERT_TRUE(suma);
    EXPECT_EQ(suma->first, 3u);
    EXPECT_TRUE(tpx::ArchivoIntacto(tmp.Ruta() / "a.bin", 3, casos[1].hex));
    EXPECT_FALSE(tpx::ArchivoIntacto(tmp.Ruta() / "a.bin", 3, casos[0].hex));

    tpx::EntradaManifiesto e;
    e.Ley = 4798;
    e.Corrida = "x";
    e.Observacion = "con\ttab y\nlínea \\ y barra";
    {
        tpx::ManifiestoLote m(tmp.Ruta());
        m.Empiezo({"x", "primera"});
        tpx::ManifiestoLote::Cerrojo cerrojo(m);
        for (std::int64_t p : {1, 2}) {
            e.Presentacion = p;
            m.Anoto(e);
        }
    }
    // The last line loses its end, as a kill in the middle of a write would leave it.
    const fs::path archivo = tmp.Ruta() / tpx::ManifiestoLote::NombreArchivo;
    fs::resize_file(archivo, fs::file_size(archivo) - 3);
    tpx::ManifiestoLote m(tmp.Ruta());
    m.Empiezo({"y", "segunda"});
    ASSERT_NE(m.Busco(4798, 1), nullptr);
    EXPECT_EQ(m.Busco(4798, 1)->Observacion, e.Observacion);
    EXPECT_EQ(m.Busco(4798, 2), nullptr);
}

// Two processes on one folder: the one that closes first rewrites the manifest while the other
// has no entry yet; the other's rows still name its request.
TEST(Manifiesto, UnaCorridaSinEntradasAlCerrarOtraConservaSuPedido) {
    prueba::CarpetaTemporal tmp;
    tpx::ManifiestoLote a(tmp.Ruta()), b(tmp.Ruta());
    a.Empiezo({"a", "corrida a", "pedido de a"});
    b.Empiezo({"b", "corrida b", "pedido de b"});
    tpx::EntradaManifiesto e;
    e.Ley = 4798;
    auto anoto = [&](tpx::ManifiestoLote& m, const char* corrida, std::int64_t plan) {
        tpx::ManifiestoLote::Cerrojo cerrojo(m);
        e.Corrida = corrida;
        e.Presentacion = plan;
        m.Anoto(e);
    };
    anoto(a, "a", 1);
    a.Cierro({}, {});
    anoto(b, "b", 2);
    const auto filas = b.Cierro({}, {});
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_EQ(filas[0].Pedido, "pedido de a");
    EXPECT_EQ(filas[1].Pedido, "pedido de b");
}
