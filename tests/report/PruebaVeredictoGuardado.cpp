// The template verdict kept across runs in the user's cache folder: kept only under its whole key,
// and a cache that cannot be used costs only the check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>

#include <fstream>
#include <functional>

#include "common/Error.h"
#include "corrida/PlantillaVerificada.h"
#include "soporte/Soporte.h"

namespace {

namespace fs = std::filesystem;

// A small page with the payment barcode and the symbol: it passes the check.
constexpr const char* PlantillaBuena = R"({
  "pagina": {"ancho": 200, "alto": 90},
  "elementos": [
    {"tipo": "texto", "x": 10, "y": 2, "ancho": 100, "alto": 6, "texto": "Ley {f:Ley} {f:fCopia}", "puntos": 10},
    {"tipo": "code128", "x": 10, "y": 10, "ancho": 180, "alto": 18, "modulo": 0.33, "puntos": 8},
    {"tipo": "imagen", "x": 10, "y": 32, "ancho": 120, "alto": 50}
  ]
})";

// The same page without the barcode: the check refuses it.
constexpr const char* PlantillaMala = R"({
  "pagina": {"ancho": 200, "alto": 90},
  "elementos": [
    {"tipo": "texto", "x": 10, "y": 2, "ancho": 100, "alto": 6, "texto": "Ley {f:Ley} {f:fCopia}", "puntos": 10},
    {"tipo": "imagen", "x": 10, "y": 32, "ancho": 120, "alto": 50}
  ]
})";

// Each case in a folder of its own, its cache folder in XDG_CACHE_HOME: a new template file is a
// new file version, which the process has not checked yet.
class VeredictoGuardado : public ::testing::Test {
protected:
    void SetUp() override {
        const char* antes = std::getenv("XDG_CACHE_HOME");
        if (antes) cacheAntes_ = antes;
        ::setenv("XDG_CACHE_HOME", (tmp_.Ruta() / "cache").c_str(), 1);
    }
    void TearDown() override {
        if (cacheAntes_) ::setenv("XDG_CACHE_HOME", cacheAntes_->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
    }

    fs::path Escribo(const std::string& nombre, const char* json) {
        const fs::path carpeta = tmp_.Ruta() / nombre;
        fs::create_directories(carpeta);
        std::ofstream(carpeta / "SI404Tpx.json") << json;
        return carpeta / "SI404Tpx.json";
    }
    fs::path Cache() const { return tmp_.Ruta() / "cache" / "tpx"; }

    prueba::CarpetaTemporal tmp_;
    std::optional<std::string> cacheAntes_;
};

TEST_F(VeredictoGuardado, UnaPlantillaQuePasaQuedaGuardadaConSuClaveEntera) {
    const tpx::PlantillaInforme plantilla(Escribo("buena", PlantillaBuena));
    ASSERT_NO_THROW(tpx::ExijoPlantillaVerificada(plantilla));

    const std::string clave = tpx::ClaveVeredicto(plantilla);
    const auto archivo = tpx::ArchivoVeredicto(clave);
    ASSERT_TRUE(archivo);
    EXPECT_EQ(archivo->parent_path(), Cache() / "veredictos");
    EXPECT_EQ(prueba::LeoArchivo(*archivo), tpx::EntradaVeredicto(clave));
    // The key holds each thing the verdict depends on.
    const std::string huella =
        QCryptographicHash::hash(QByteArray(PlantillaBuena), QCryptographicHash::Sha256).toHex().toStdString();
    for (const std::string& parte : {"\nplantilla " + huella + "\n", std::string("\nprograma "), std::string("\nqt "),
                                     std::string("\nzint "), std::string("\nzxing "), std::string("\nplataforma "),
                                     std::string("\nfuente DejaVu Sans = DejaVu Sans ")})
        EXPECT_NE(clave.find(parte), std::string::npos) << parte << "\n" << clave;
    // The same bytes elsewhere share the verdict; one byte more is another template.
    EXPECT_EQ(tpx::ClaveVeredicto(tpx::PlantillaInforme(Escribo("copia", PlantillaBuena))), clave);
    EXPECT_NE(tpx::ClaveVeredicto(tpx::PlantillaInforme(Escribo("otra", (std::string(PlantillaBuena) + " ").c_str()))),
              clave);
    // A template made in memory has no key: nothing is kept for it.
    EXPECT_EQ(tpx::ClaveVeredicto(plantilla.ConElementos(plantilla.Elementos())), "");
}

TEST_F(VeredictoGuardado, UnaPlantillaQueFallaNoSeGuarda) {
    const tpx::PlantillaInforme plantilla(Escribo("mala", PlantillaMala));
    EXPECT_THROW(tpx::ExijoPlantillaVerificada(plantilla), tpx::ErrorTpx);
    EXPECT_FALSE(fs::exists(*tpx::ArchivoVeredicto(tpx::ClaveVeredicto(plantilla))));
}

// A pass kept under exactly the template's key is taken without checking: even a template that
// would fail passes (the kept verdict is really used). Anything else under its entry's name is
// checked again, and the template is refused.
TEST_F(VeredictoGuardado, SoloLaEntradaExactaEvitaLaVerificacion) {
    const std::string buena = tpx::ClaveVeredicto(tpx::PlantillaInforme(Escribo("buena", PlantillaBuena)));
    std::vector<std::pair<std::string, std::function<void(const std::string& clave, const fs::path& archivo)>>> casos = {
        {"la entrada exacta", [](const std::string& clave, const fs::path& archivo) {
             std::ofstream(archivo) << tpx::EntradaVeredicto(clave);
         }},
        {"la entrada de otra plantilla",
         [&](const std::string&, const fs::path& archivo) { std::ofstream(archivo) << tpx::EntradaVeredicto(buena); }},
        {"sin su última línea", [](const std::string& clave, const fs::path& archivo) {
             std::ofstream(archivo) << clave;
         }},
        {"con un byte de más", [](const std::string& clave, const fs::path& archivo) {
             std::ofstream(archivo) << tpx::EntradaVeredicto(clave) << " ";
         }},
        {"vacía", [](const std::string&, const fs::path& archivo) { std::ofstream{archivo}; }},
        {"una carpeta", [](const std::string&, const fs::path& archivo) { fs::create_directories(archivo); }},
        // Never waited on.
        {"una tubería", [](const std::string&, const fs::path& archivo) { ::mkfifo(archivo.c_str(), 0600); }},
    };
    // Each line of the entry changed in turn: another program, library, font or template.
    const std::string ejemplo = tpx::EntradaVeredicto(buena);
    std::size_t linea = 0;
    for (std::size_t inicio = 0, fin; (fin = ejemplo.find('\n', inicio)) != std::string::npos; inicio = fin + 1, ++linea)
        casos.push_back({"la línea \"" + ejemplo.substr(inicio, fin - inicio) + "\" cambiada",
                         [linea](const std::string& clave, const fs::path& archivo) {
                             std::string texto = tpx::EntradaVeredicto(clave);
                             std::size_t fin = texto.find('\n');
                             for (std::size_t k = 0; k < linea; ++k) fin = texto.find('\n', fin + 1);
                             texto[fin - 1] = texto[fin - 1] == 'x' ? 'y' : 'x';
                             std::ofstream(archivo) << texto;
                         }});

    int n = 0;
    for (const auto& [nombre, entrada] : casos) {
        SCOPED_TRACE(nombre);
        const tpx::PlantillaInforme mala(Escribo("mala" + std::to_string(n++), PlantillaMala));
        const std::string clave = tpx::ClaveVeredicto(mala);
        const auto archivo = tpx::ArchivoVeredicto(clave);
        ASSERT_TRUE(archivo);
        fs::remove_all(*archivo);
        fs::create_directories(archivo->parent_path());
        entrada(clave, *archivo);
        if (n == 1) {
            EXPECT_NO_THROW(tpx::ExijoPlantillaVerificada(mala));
            continue;
        }
        try {
            tpx::ExijoPlantillaVerificada(mala);
            ADD_FAILURE() << "se aceptó para imprimir";
        } catch (const tpx::ErrorTpx& e) {
            EXPECT_NE(std::string(e.what()).find("no dibuja el código de pago"), std::string::npos) << e.what();
        }
    }
}

// A cache folder that cannot be made or written, or none at all: the check runs, the verdict is
// the same, and nothing fails because of the cache.
TEST_F(VeredictoGuardado, UnaCacheInservibleSoloCuestaLaVerificacion) {
    const fs::path archivoComun = tmp_.Ruta() / "un-archivo";
    std::ofstream(archivoComun) << "x";
    struct Caso {
        const char* Nombre;
        std::function<void()> Preparo;
    };
    const Caso casos[] = {
        {"XDG_CACHE_HOME es un archivo", [&] { ::setenv("XDG_CACHE_HOME", archivoComun.c_str(), 1); }},
        {"su carpeta tpx es un archivo",
         [&] {
             fs::create_directories(tmp_.Ruta() / "c2");
             std::ofstream(tmp_.Ruta() / "c2" / "tpx") << "x";
             ::setenv("XDG_CACHE_HOME", (tmp_.Ruta() / "c2").c_str(), 1);
         }},
        {"sin XDG_CACHE_HOME ni HOME", [&] {
             ::unsetenv("XDG_CACHE_HOME");
             ::unsetenv("HOME");
         }},
    };
    const char* casa = std::getenv("HOME");
    const std::optional<std::string> casaAntes = casa ? std::optional<std::string>(casa) : std::nullopt;
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Nombre);
        c.Preparo();
        ++n;
        EXPECT_NO_THROW(tpx::ExijoPlantillaVerificada(tpx::PlantillaInforme(Escribo("b" + std::to_string(n), PlantillaBuena))));
        EXPECT_THROW(tpx::ExijoPlantillaVerificada(tpx::PlantillaInforme(Escribo("m" + std::to_string(n), PlantillaMala))),
                     tpx::ErrorTpx);
        if (casaAntes) ::setenv("HOME", casaAntes->c_str(), 1);
    }
}

// XDG_CACHE_HOME must be an absolute path; otherwise the cache is ~/.cache/tpx.
TEST_F(VeredictoGuardado, CarpetaDeLaCache) {
    const char* casa = std::getenv("HOME");
    const std::optional<std::string> casaAntes = casa ? std::optional<std::string>(casa) : std::nullopt;
    ::setenv("HOME", (tmp_.Ruta() / "casa").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", "relativa", 1);
    EXPECT_EQ(tpx::CarpetaCache(), tmp_.Ruta() / "casa" / ".cache" / "tpx");
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(tpx::CarpetaCache(), tmp_.Ruta() / "casa" / ".cache" / "tpx");
    ::setenv("XDG_CACHE_HOME", (tmp_.Ruta() / "xdg").c_str(), 1);
    EXPECT_EQ(tpx::CarpetaCache(), tmp_.Ruta() / "xdg" / "tpx");
    if (casaAntes) ::setenv("HOME", casaAntes->c_str(), 1);
}

}  // namespace
