#include "app/MdlMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "consola/LineaComandos.h"
#include "consola/Ordenes.h"
#include "corrida/Entorno.h"
#include "forms/Inicio.h"

namespace tpx {

// TPX_CARPETA_BINARIOS, TPX_CARPETA_SISTEMA and TPX_VERSION come from CMakeLists.txt (the install
// prefix's bin folder, the system data folder, the project's version).
bool EjecutableInstalado(const std::filesystem::path& carpetaEjecutable) {
    std::error_code ec;
    return std::filesystem::equivalent(carpetaEjecutable, TPX_CARPETA_BINARIOS, ec);
}

std::filesystem::path CarpetaProgramaPorOmision(const std::filesystem::path& carpetaEjecutable) {
    return EjecutableInstalado(carpetaEjecutable) ? std::filesystem::path(TPX_CARPETA_SISTEMA) : carpetaEjecutable;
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

int Main(int argc, char** argv) {
    LineaComandos l;
    try {
        l = LineaComandos::Leo(argc, argv);
    } catch (const ErrorUso& e) {
        std::cerr << "tpx: " << e.what() << " " << PistaAyuda(e.Orden) << "\n";
        return SalidaDeUso(e.Orden);
    }
    if (l.Tiene("version")) {
        std::cout << "tpx " TPX_VERSION "\n";
        return SalidaHecha;
    }
    if (l.Tiene("ayuda")) {
        std::cout << TextoAyuda(l.Orden);
        return SalidaHecha;
    }

    EntornoPrograma entorno;
    entorno.CarpetaEjecutable = CarpetaEjecutable();
    entorno.CarpetaPrograma = l.Tiene("carpeta") ? std::filesystem::absolute(l.Valor("carpeta"))
                                                 : CarpetaProgramaPorOmision(entorno.CarpetaEjecutable);
    if (l.Tiene("imprimir-en")) entorno.CarpetaImpresion = std::filesystem::absolute(l.Valor("imprimir-en"));
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt wants a private runtime folder; a program started from a service or CI has none.
        std::string runtime = "/tmp/runtime-" + std::to_string(getuid());
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    if (l.Orden.empty()) {
        QApplication app(argc, argv);
        CargoTraduccionesQt();
        return InicioPrograma(app, entorno);
    }
    // The report needs fonts and a paint device even without a screen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    CargoTraduccionesQt();
    return EjecutoOrden(l, entorno);
}

}  // namespace tpx
