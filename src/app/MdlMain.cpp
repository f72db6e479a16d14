#include "app/MdlMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <iostream>

#include "app/Inicio.h"
#include "app/LineaComandos.h"
#include "common/ArchivoNuevo.h"
#include "common/Error.h"
#include "db/BaseDatos.h"

namespace tpx {
namespace {

const char* const Uso =
    "Uso:\n"
    "  tpx [--carpeta DIR] [--imprimir-en CARPETA] abre el programa (las impresiones, como PDF en CARPETA)\n"
    "  tpx base crear [--carpeta DIR]              crea una base local vacía (Marbeq.db)\n"
    "  tpx demo [--carpeta DIR]                    crea datos de demostración y vincula ambas leyes\n"
    "  tpx vincular --ley 4798|4884 --ubicacion CARPETA [--carpeta DIR]\n"
    "  tpx cupon --ley 4798|4884 --presentacion N --cuota N [--json] [--pdf ARCHIVO] [--imprimir] [--carpeta DIR]\n"
    "  tpx plantilla verificar [ARCHIVO] [--carpeta DIR]  verifica que la plantilla imprime códigos legibles\n"
    "  tpx --version                               muestra la versión\n";

}  // namespace

std::filesystem::path CarpetaEjecutable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::filesystem::path ArchivoBaseDatos() { return MdlMain::CarpetaPrograma / "Marbeq.db"; }

// TPX_CARPETA_BINARIOS, TPX_DATOS_DESDE_BINARIOS, TPX_CARPETA_SISTEMA and TPX_VERSION come from
// CMakeLists.txt (the install prefix's bin folder, the data folder relative to it, the system
// data folder, the project's version).
bool EjecutableInstalado(const std::filesystem::path& carpetaEjecutable) {
    std::error_code ec;
    return std::filesystem::equivalent(carpetaEjecutable, TPX_CARPETA_BINARIOS, ec);
}

std::filesystem::path CarpetaProgramaPorOmision(const std::filesystem::path& carpetaEjecutable) {
    return EjecutableInstalado(carpetaEjecutable) ? std::filesystem::path(TPX_CARPETA_SISTEMA) : carpetaEjecutable;
}

std::vector<std::filesystem::path> LugaresPlantilla() {
    const std::filesystem::path ejecutable = CarpetaEjecutable();
    std::vector<std::filesystem::path> lugares;
    for (const auto& carpeta : {MdlMain::CarpetaPrograma, ejecutable, ejecutable / TPX_DATOS_DESDE_BINARIOS}) {
        const auto archivo = (carpeta / "SI404Tpx.json").lexically_normal();
        if (std::find(lugares.begin(), lugares.end(), archivo) == lugares.end()) lugares.push_back(archivo);
    }
    return lugares;
}

std::filesystem::path ArchivoPlantilla() {
    std::string buscados;
    for (const auto& archivo : LugaresPlantilla()) {
        std::error_code ec;
        if (std::filesystem::exists(archivo, ec)) return archivo;
        buscados += (buscados.empty() ? "" : ", ") + archivo.string();
    }
    throw ErrorTpx("No se encuentra la plantilla SI404Tpx.json; se buscó en " + buscados + ".");
}

bool CargoTraduccionesQt() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    auto* traductor = new QTranslator(app);  // lives as long as the application
    if (!traductor->load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete traductor;
        return false;
    }
    return QCoreApplication::installTranslator(traductor);
}

std::filesystem::path ProximoArchivoImpresion() {
    const auto& carpeta = MdlMain::CarpetaImpresion;
    std::error_code ec;
    std::filesystem::create_directories(carpeta, ec);
    if (ec || !std::filesystem::is_directory(carpeta))
        throw ErrorTpx("No se puede imprimir en la carpeta " + carpeta.string() + ": " +
                       MotivoSistema(ec ? ec.value() : ENOTDIR) + ".");
    // The numbering goes on after the jobs already there, of this run or of earlier ones.
    long mayor = 0;
    for (std::filesystem::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        constexpr std::string_view prefijo = "impresion-", sufijo = ".pdf";
        if (nombre.size() <= prefijo.size() + sufijo.size() || nombre.rfind(prefijo, 0) != 0 ||
            nombre.compare(nombre.size() - sufijo.size(), sufijo.size(), sufijo) != 0)
            continue;
        const std::string numero = nombre.substr(prefijo.size(), nombre.size() - prefijo.size() - sufijo.size());
        if (numero.size() > 9 || numero.find_first_not_of("0123456789") != std::string::npos) continue;
        mayor = std::max(mayor, std::stol(numero));
    }
    if (ec)
        throw ErrorTpx("No se puede leer la carpeta de impresión " + carpeta.string() + ": " +
                       MotivoSistema(ec.value()) + ".");
    return carpeta / ("impresion-" + std::to_string(mayor + 1) + ".pdf");
}

int Main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--version") {
            std::cout << "tpx " TPX_VERSION "\n";
            return 0;
        }
    LineaComandos l = LineaComandos::Leo(argc, argv);
    const std::filesystem::path ejecutable = CarpetaEjecutable();
    MdlMain::CarpetaPrograma =
        l.Tiene("carpeta") ? std::filesystem::absolute(l.Valor("carpeta")) : CarpetaProgramaPorOmision(ejecutable);
    if (EjecutableInstalado(ejecutable)) {
        // The installed program's folder is shared by the group "tpx": what one member leaves
        // there (the symbol, the database's journal) the others must be able to replace.
        const mode_t mascara = umask(0);
        umask(mascara & ~S_IWGRP);
    }
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt wants a private runtime folder; a program started from a service or CI has none.
        std::string runtime = "/tmp/runtime-" + std::to_string(getuid());
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    if (l.Tiene("imprimir-en")) MdlMain::CarpetaImpresion = std::filesystem::absolute(l.Valor("imprimir-en"));
    if (l.Palabras.empty()) {
        if (l.Tiene("ayuda")) {
            std::cout << Uso;
            return 0;
        }
        QApplication app(argc, argv);
        CargoTraduccionesQt();
        return InicioPrograma(app, ArchivoBaseDatos());
    }
    const std::string& orden = l.Palabras[0];
    // The report needs fonts and a paint device even without a screen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    CargoTraduccionesQt();
    if (orden == "cupon") return ComandoCupon(l);
    if (orden == "vincular") return ComandoVincular(l);
    if (orden == "base") return ComandoBase(l);
    if (orden == "demo") return ComandoDemo(l);
    if (orden == "plantilla") return ComandoPlantilla(l);
    std::cerr << "Orden desconocida: " << orden << "\n" << Uso;
    return 1;
}

}  // namespace tpx
