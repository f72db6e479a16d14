// Where the coupon goes out: PDF files written whole or not at all (`tpx cupon --pdf`, the
// new-file writer under it, runs killed while writing), and prints done only when the print
// system took them (`tpx cupon --imprimir` against a CUPS scheduler of the test's own).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>

#include <chrono>
#include <cups/cups.h>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "codes/SimboloPDF417.h"
#include "common/ArchivoNuevo.h"
#include "common/Error.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "report/DibujoCupon.h"
#include "soporte/CupsPrivado.h"
#include "soporte/Soporte.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> OrdenCupon(const fs::path& carpeta, const fs::path& pdf) {
    return {"cupon", "--carpeta", carpeta.string(), "--ley", "4798", "--presentacion",
            std::to_string(tpx::Demo::PresFinanciada), "--cuota", "1", "--pdf", pdf.string()};
}

// What else than the given names a folder holds (temporary files left behind, for one).
std::vector<std::string> Sobrantes(const fs::path& carpeta, const std::vector<std::string>& esperados) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(carpeta)) {
        const std::string n = e.path().filename().string();
        if (std::find(esperados.begin(), esperados.end(), n) == esperados.end()) r.push_back(n);
    }
    return r;
}

// A whole coupon PDF: the reader takes it, it has one page and the coupon's words.
bool PdfEntero(const fs::path& pdf, std::string& detalle) {
    prueba::CarpetaTemporal tmp;
    const std::string info = (tmp.Ruta() / "info").string(), texto = (tmp.Ruta() / "texto").string();
    if (std::system(("pdfinfo '" + pdf.string() + "' > '" + info + "' 2>&1").c_str()) != 0) {
        detalle = prueba::LeoArchivo(info);
        return false;
    }
    const std::string datos = prueba::LeoArchivo(info);
    const auto paginas = datos.find("Pages:");
    if (paginas == std::string::npos || std::atoi(datos.c_str() + paginas + 6) != 1) {
        detalle = prueba::LeoArchivo(info);
        return false;
    }
    if (std::system(("pdftotext '" + pdf.string() + "' '" + texto + "' 2>/dev/null").c_str()) != 0 ||
        prueba::LeoArchivo(texto).find("T.P.X.") == std::string::npos) {
        detalle = "sin el texto del cupón";
        return false;
    }
    return true;
}

// Demo data of both laws, linked, in a folder of the test's own.
class ConDemo : public ::testing::Test {
protected:
    void SetUp() override {
        const auto s = prueba::EjecutoTpx({"demo", "--carpeta", Carpeta().string()});
        ASSERT_EQ(s.Codigo, 0) << s.Errores;
    }
    fs::path Carpeta() const { return tmp_.Ruta() / "programa"; }
    fs::path Salidas() const { return tmp_.Ruta(); }
    bool ManchasVacia() const {
        auto base = tpx::BaseDatos::Abrir(Carpeta() / "Marbeq.db");
        return base->AbrirResultado("SELECT * FROM Manchas").Vacio();
    }
    // The register's rows, oldest first: "copy|queue|job|file".
    std::vector<std::string> Historial() const {
        auto base = tpx::BaseDatos::Abrir(Carpeta() / "Marbeq.db");
        tpx::Resultado r = base->AbrirResultado(
            "SELECT cCopia, coalesce(cImpresora, '') || '|' || coalesce(nTrabajo, '') || '|' || coalesce(cArchivo, '') "
            "As lugar FROM Historial ORDER BY nId");
        std::vector<std::string> filas;
        for (; !r.Fin(); r.Siguiente()) filas.push_back(r.Campo("cCopia").ATexto() + "|" + r.Campo("lugar").ATexto());
        return filas;
    }

private:
    prueba::CarpetaTemporal tmp_;
};

struct CasoDestino {
    const char* Nombre;
    std::function<fs::path(const fs::path& tmp)> Destino;
    const char* Motivo;
};

void PrintTo(const CasoDestino& c, std::ostream* os) { *os << c.Nombre; }

class DestinoQueFalla : public ConDemo, public ::testing::WithParamInterface<CasoDestino> {};

// A destination that cannot take the PDF fails the command with the file and the reason in
// Spanish, and stores nothing: the coupon's codes are kept only for a coupon that came out.
TEST_P(DestinoQueFalla, SaleConTresNombraElArchivoYElMotivo) {
    const fs::path destino = GetParam().Destino(Salidas());
    const auto s = prueba::EjecutoTpx(OrdenCupon(Carpeta(), destino));
    EXPECT_EQ(s.Codigo, 3) << s.Errores;
    EXPECT_NE(s.Errores.find(destino.string()), std::string::npos) << s.Errores;
    EXPECT_NE(s.Errores.find(GetParam().Motivo), std::string::npos) << s.Errores;
    EXPECT_EQ(s.Errores.find("QPainter"), std::string::npos) << s.Errores;
    EXPECT_EQ(s.Errores.find("QPdf"), std::string::npos) << s.Errores;
    // A full disk is only found once the coupon is written: still nothing is stored.
    EXPECT_TRUE(ManchasVacia());
    EXPECT_TRUE(Historial().empty());
    EXPECT_FALSE(fs::exists(Carpeta() / "mancha.bmp"));
    EXPECT_TRUE(Sobrantes(Salidas(), {"programa", "un-archivo", "cerrada"}).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Destinos, DestinoQueFalla,
    ::testing::Values(
        CasoDestino{"DiscoLleno", [](const fs::path&) { return fs::path("/dev/full"); }, "no queda espacio en el disco"},
        CasoDestino{"CarpetaInexistente", [](const fs::path& t) { return t / "no-existe" / "cupon.pdf"; },
                    "la carpeta no existe"},
        CasoDestino{"RutaPorUnArchivo",
                    [](const fs::path& t) {
                        std::ofstream(t / "un-archivo") << "x";
                        return t / "un-archivo" / "cupon.pdf";
                    },
                    "una parte de la ruta no es una carpeta"},
        CasoDestino{"EsUnaCarpeta", [](const fs::path& t) { return t; }, "es una carpeta"},
        // As root every ordinary folder can be written: the kernel's own folder of the process cannot.
        CasoDestino{"CarpetaSinPermiso",
                    [](const fs::path& t) {
                        if (::geteuid() == 0) return fs::path("/proc/self/cupon.pdf");
                        fs::create_directory(t / "cerrada");
                        fs::permissions(t / "cerrada", fs::perms::owner_read | fs::perms::owner_exec);
                        return t / "cerrada" / "cupon.pdf";
                    },
                    "no hay permiso para escribir"}),
    [](const auto& info) { return std::string(info.param.Nombre); });

// The symbol's picture goes through the same writer: a destination that cannot take it is named
// with the reason, and an earlier picture stays whole.
TEST(ManchaBmp, DestinoQueFallaLoNombraConElMotivo) {
    prueba::CarpetaTemporal tmp;
    tpx::SimboloPDF417 simbolo;
    ASSERT_TRUE(simbolo.CodificoPDF417("40420123456789200103000123" + std::string(40, 'A')));
    std::ofstream(tmp.Ruta() / "un-archivo") << "x";
    const std::vector<std::pair<fs::path, std::string>> casos = {
        {"/dev/full", "no queda espacio en el disco"},
        {tmp.Ruta() / "un-archivo" / "mancha.bmp", "una parte de la ruta no es una carpeta"},
        {tmp.Ruta() / "no-existe" / "mancha.bmp", "la carpeta no existe"}};
    for (const auto& [destino, motivo] : casos) {
        try {
            simbolo.GeneroImagenPDF417(destino);
            ADD_FAILURE() << "se grabó " << destino;
        } catch (const tpx::ErrorTpx& e) {
            EXPECT_NE(std::string(e.what()).find(destino.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(motivo), std::string::npos) << e.what();
        }
    }
    // A whole picture replaces the earlier one, nothing else is left beside it.
    std::ofstream(tmp.Ruta() / "mancha.bmp") << "símbolo anterior";
    const tpx::Bytes imagen = simbolo.GeneroImagenPDF417(tmp.Ruta() / "mancha.bmp");
    const std::string escrito = prueba::LeoArchivo(tmp.Ruta() / "mancha.bmp");
    EXPECT_EQ(tpx::Bytes(escrito.begin(), escrito.end()), imagen);
    EXPECT_EQ(Sobrantes(tmp.Ruta(), {"mancha.bmp", "un-archivo"}), std::vector<std::string>{});
}

// The writer under every output file.
TEST(ArchivoNuevo, SinConfirmarNoQuedaNadaYConfirmadoReemplazaEntero) {
    prueba::CarpetaTemporal tmp;
    const fs::path a = tmp.Ruta() / "a.txt";
    std::ofstream(a) << "viejo";
    {
        tpx::ArchivoNuevo n(a);
        n.Escribo("nuevo a medias", 14);
    }
    EXPECT_EQ(prueba::LeoArchivo(a), "viejo");
    EXPECT_EQ(Sobrantes(tmp.Ruta(), {"a.txt"}), std::vector<std::string>{});
    {
        tpx::ArchivoNuevo n(a);
        n.Escribo("nuevo", 5);
        EXPECT_EQ(n.Releo(), (std::vector<std::uint8_t>{'n', 'u', 'e', 'v', 'o'}));
        n.Confirmo();
    }
    EXPECT_EQ(prueba::LeoArchivo(a), "nuevo");
    EXPECT_EQ(Sobrantes(tmp.Ruta(), {"a.txt"}), std::vector<std::string>{});
}

TEST(ArchivoNuevo, SinReemplazoNoPisaUnArchivoQueYaEsta) {
    prueba::CarpetaTemporal tmp;
    const fs::path a = tmp.Ruta() / "impresion-1.pdf";
    tpx::ArchivoNuevo n(a, tpx::ArchivoNuevo::Reemplazo::Prohibido);
    n.Escribo("segundo", 7);
    std::ofstream(a) << "primero";  // another run took the name meanwhile
    try {
        n.Confirmo();
        FAIL() << "pisó el archivo";
    } catch (const tpx::ErrorTpx& e) {
        EXPECT_NE(std::string(e.what()).find("ya existe"), std::string::npos) << e.what();
    }
    EXPECT_EQ(prueba::LeoArchivo(a), "primero");
    EXPECT_EQ(Sobrantes(tmp.Ruta(), {"impresion-1.pdf"}), std::vector<std::string>{});
}

TEST(ArchivoNuevo, UnEnlaceSigueApuntandoAlArchivoNuevo) {
    prueba::CarpetaTemporal tmp;
    fs::create_directory(tmp.Ruta() / "real");
    std::ofstream(tmp.Ruta() / "real" / "c.pdf") << "viejo";
    fs::create_symlink(tmp.Ruta() / "real" / "c.pdf", tmp.Ruta() / "enlace.pdf");
    tpx::ArchivoNuevo n(tmp.Ruta() / "enlace.pdf");
    n.Escribo("nuevo", 5);
    n.Confirmo();
    EXPECT_TRUE(fs::is_symlink(tmp.Ruta() / "enlace.pdf"));
    EXPECT_EQ(prueba::LeoArchivo(tmp.Ruta() / "real" / "c.pdf"), "nuevo");
}

// A temporary left by a killed run is removed by the next one; one still held by a live run stays.
TEST(ArchivoNuevo, LosTemporalesHuerfanosSeBorranYLosVivosNo) {
    prueba::CarpetaTemporal tmp;
    const fs::path a = tmp.Ruta() / "cupon.pdf";
    const fs::path huerfano = tmp.Ruta() / ".cupon.pdf.tmp-muerto";
    const fs::path vivo = tmp.Ruta() / ".cupon.pdf.tmp-vivo";
    const fs::path ajeno = tmp.Ruta() / ".otro.pdf.tmp-muerto";
    for (const auto& f : {huerfano, vivo, ajeno}) std::ofstream(f) << "x";
    const int fd = ::open(vivo.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    {
        tpx::ArchivoNuevo n(a);
        n.Escribo("cupón", 6);
        n.Confirmo();
    }
    ::close(fd);
    EXPECT_FALSE(fs::exists(huerfano));
    EXPECT_TRUE(fs::exists(vivo));
    EXPECT_TRUE(fs::exists(ajeno));
    EXPECT_EQ(prueba::LeoArchivo(a), "cupón");
}

// Starts the built `tpx` with the given arguments, its output and errors thrown away.
pid_t Lanzo(const std::vector<std::string>& argumentos) {
    const std::string binario = prueba::BinarioTpx().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nulo = ::open("/dev/null", O_WRONLY);
        ::dup2(nulo, 1);
        ::dup2(nulo, 2);
        std::vector<std::string> copia = argumentos;
        std::vector<char*> argv{const_cast<char*>(binario.c_str())};
        for (auto& a : copia) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execv(binario.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

ino_t Nodo(const fs::path& archivo) {
    struct stat st {};
    return ::stat(archivo.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs of `tpx cupon --pdf` killed at moments spread over the part of the run that writes the
// files (from the new "mancha.bmp" on, just before the PDF, to a little past the run's end):
// the name always holds either the earlier whole PDF or a whole new one, and no temporary file
// is left to be taken for a coupon. TPX_CORRIDAS_MATADAS sets how many runs (the script
// scripts/corridas-matadas.sh runs many more).
TEST_F(ConDemo, CorridasMatadasNuncaDejanUnPdfRoto) {
    const fs::path pdf = Salidas() / "cupon.pdf", mancha = Carpeta() / "mancha.bmp";
    const auto orden = OrdenCupon(Carpeta(), pdf);
    int corridas = 6;
    if (const char* n = std::getenv("TPX_CORRIDAS_MATADAS")) corridas = std::max(2, std::atoi(n));

    // Waits for the run's new symbol file, then for the given time or the run's end; true when
    // the run ended by itself with 0.
    auto corro = [&](std::chrono::steady_clock::duration espera, std::chrono::steady_clock::duration* escritura) {
        const ino_t antes = Nodo(mancha);
        const pid_t pid = Lanzo(orden);
        int estado = 0;
        bool termino = false;
        while (!termino && Nodo(mancha) == antes) {
            termino = ::waitpid(pid, &estado, WNOHANG) == pid;
            if (!termino) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const auto desde = std::chrono::steady_clock::now();
        while (!termino && std::chrono::steady_clock::now() - desde < espera) {
            termino = ::waitpid(pid, &estado, WNOHANG) == pid;
            if (!termino) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!termino) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &estado, 0);
        }
        if (escritura) *escritura = std::chrono::steady_clock::now() - desde;
        return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
    };

    std::chrono::steady_clock::duration escritura{};
    ASSERT_TRUE(corro(std::chrono::hours(1), &escritura));
    std::string detalle;
    ASSERT_TRUE(PdfEntero(pdf, detalle)) << detalle;
    std::string anterior = prueba::LeoArchivo(pdf);

    int terminadas = 0;
    for (int i = 0; i < corridas; ++i) {
        terminadas += corro(escritura * i * 12 / (10 * (corridas - 1)), nullptr);
        ASSERT_TRUE(fs::exists(pdf)) << "corrida " << i << ": el archivo anterior desapareció";
        const std::string ahora = prueba::LeoArchivo(pdf);
        if (ahora != anterior) {
            ASSERT_TRUE(PdfEntero(pdf, detalle)) << "corrida " << i << ": PDF roto bajo el nombre final\n" << detalle;
            anterior = ahora;
        }
    }
    std::cout << "[ info ] " << corridas - terminadas << " de " << corridas << " corridas matadas mientras escribían\n";
    // A run to the end afterwards: whole, and nothing else beside it.
    const auto ultima = prueba::EjecutoTpx(orden);
    ASSERT_EQ(ultima.Codigo, 0) << ultima.Errores;
    EXPECT_TRUE(PdfEntero(pdf, detalle)) << detalle;
    EXPECT_EQ(Sobrantes(Salidas(), {"programa", "cupon.pdf"}), std::vector<std::string>{});
    std::vector<std::string> programa;
    for (const auto& e : fs::directory_iterator(Carpeta()))
        if (e.path().filename().string().find(".tmp") != std::string::npos) programa.push_back(e.path().filename());
    EXPECT_EQ(programa, std::vector<std::string>{}) << "temporales de mancha.bmp";
    const std::string png = (Salidas() / "pagina").string();
    EXPECT_EQ(std::system(("pdftoppm -r 50 -png -singlefile '" + pdf.string() + "' '" + png + "'").c_str()), 0);
}

// The template's verdict is kept for the runs that follow, in the cache folder: a later run
// takes a kept pass without checking (even for a template that would fail, when its entry is
// forged exactly), and an entry whose key is not the run's own (another build of the program)
// is checked again.
TEST_F(ConDemo, ElVeredictoDeLaPlantillaValeParaLasCorridasSiguientes) {
    const char* antes = std::getenv("XDG_CACHE_HOME");
    const std::optional<std::string> cacheAntes = antes ? std::optional<std::string>(antes) : std::nullopt;
    const fs::path cache = Salidas() / "cache", veredictos = cache / "tpx" / "veredictos";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const fs::path plantilla = Carpeta() / "SI404Tpx.json", pdf = Salidas() / "cupon.pdf";
    fs::copy_file(prueba::Fuentes() / "plantillas" / "SI404Tpx.json", plantilla, fs::copy_options::overwrite_existing);

    auto sha256 = [](const std::string& bytes) {
        return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
    };
    auto entradas = [&] {
        std::vector<fs::path> r;
        for (const auto& e : fs::directory_iterator(veredictos)) r.push_back(e.path());
        return r;
    };
    auto s = prueba::EjecutoTpx(OrdenCupon(Carpeta(), pdf));
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    ASSERT_EQ(entradas().size(), 1u);
    const std::string entrada = prueba::LeoArchivo(entradas()[0]);
    const std::string buena = sha256(prueba::LeoArchivo(plantilla));
    ASSERT_NE(entrada.find("\nplantilla " + buena + "\n"), std::string::npos) << entrada;
    // The entry's name is the hash of its key, the entry without its verdict line.
    auto guardo = [&](std::string texto) {
        const std::string clave = texto.substr(0, texto.rfind("veredicto: "));
        std::ofstream(veredictos / (sha256(clave) + ".txt")) << texto;
    };

    // The same template without its payment barcode, and its entry forged from the kept one.
    std::string json = prueba::LeoArchivo(plantilla);
    const auto barras = json.find("{\"tipo\": \"code128\"");
    ASSERT_NE(barras, std::string::npos);
    json.erase(barras, json.find('\n', barras) + 1 - barras);
    std::ofstream(plantilla, std::ios::trunc) << json;
    std::string forjada = entrada;
    forjada.replace(forjada.find(buena), buena.size(), sha256(json));
    guardo(forjada);
    s = prueba::EjecutoTpx(OrdenCupon(Carpeta(), pdf));
    EXPECT_EQ(s.Codigo, 0) << "the kept pass was not used: " << s.Errores;

    // Kept by another build of the program: checked again, and refused.
    fs::remove_all(veredictos);
    fs::create_directories(veredictos);
    const auto programa = forjada.find("\nprograma ") + 10;
    forjada[programa] = forjada[programa] == '0' ? '1' : '0';
    guardo(forjada);
    s = prueba::EjecutoTpx(OrdenCupon(Carpeta(), pdf));
    EXPECT_EQ(s.Codigo, 3);
    EXPECT_NE(s.Errores.find("no sirve para imprimir"), std::string::npos) << s.Errores;
    EXPECT_NE(s.Errores.find("código de pago"), std::string::npos) << s.Errores;

    if (cacheAntes) ::setenv("XDG_CACHE_HOME", cacheAntes->c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
}

// A print through the print system: the command line prints two copies, each a job the
// scheduler took, and stores the codes; a queue that will not print stops it before anything
// is stored, with the queue's name and the reason.
class ImpresionCups : public ConDemo {
protected:
    void SetUp() override {
        if (!cups_.Listo()) GTEST_SKIP() << "no se pudo iniciar un servidor CUPS propio: " << cups_.Motivo();
        ConDemo::SetUp();
    }
    std::vector<std::string> OrdenImprimir() const {
        return {"cupon", "--carpeta", Carpeta().string(), "--ley", "4884", "--presentacion",
                std::to_string(tpx::Demo::PresFinanciada), "--cuota", "1", "--imprimir"};
    }
    std::string TextoDocumento(int trabajo) {
        prueba::CarpetaTemporal t;
        std::ofstream(t.Ruta() / "d.pdf", std::ios::binary) << cups_.Documento(trabajo);
        const std::string orden = "pdftotext '" + (t.Ruta() / "d.pdf").string() + "' '" + (t.Ruta() / "d.txt").string() + "'";
        if (std::system(orden.c_str()) != 0) return "<no es un PDF>";
        return prueba::LeoArchivo(t.Ruta() / "d.txt");
    }
    prueba::CupsPrivado cups_;
};

TEST_F(ImpresionCups, ColaQueAceptaRecibeLasDosCopias) {
    ASSERT_TRUE(cups_.AgregoCola("Caja_1", true));
    const auto s = prueba::EjecutoTpx(OrdenImprimir());
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    // Both copies in one job: the print system takes them together or not at all.
    const auto trabajos = cups_.Trabajos();
    ASSERT_EQ(trabajos.size(), 1u);
    const auto& t = trabajos[0];
    EXPECT_EQ(t.Cola, "Caja_1");
    EXPECT_EQ(t.Titulo, "Cupón T.P.X.");
    EXPECT_NE(t.Estado, IPP_JSTATE_ABORTED);
    EXPECT_NE(t.Estado, IPP_JSTATE_CANCELED);
    // The agency's copy first, each a whole coupon on its own page, as the scheduler got it.
    const std::string texto = TextoDocumento(t.Numero);
    const auto agencia = texto.find("P/T.P.X."), contribuyente = texto.find("P/Contribuyente");
    ASSERT_NE(agencia, std::string::npos) << texto;
    ASSERT_NE(contribuyente, std::string::npos) << texto;
    EXPECT_LT(agencia, contribuyente);
    EXPECT_NE(texto.find('\f'), std::string::npos) << "las copias no van en páginas separadas";
    EXPECT_LT(texto.find('\f'), contribuyente);
    EXPECT_FALSE(ManchasVacia());
    // Each copy is on record with the job, and the command says where they went.
    const std::string numero = std::to_string(t.Numero);
    EXPECT_EQ(Historial(), (std::vector<std::string>{"P/T.P.X.|Caja_1|" + numero + "|",
                                                     "P/Contribuyente|Caja_1|" + numero + "|"}));
    EXPECT_EQ(s.Errores, "2 ejemplares enviados a Caja_1, trabajo " + numero + "\n");
    EXPECT_TRUE(fs::exists(Carpeta() / "mancha.bmp"));
}

// Clerks printing into one print folder at the same moment (real processes, coupons and
// booklets): every print succeeds and takes a number of its own; no file is written over.
TEST_F(ConDemo, ImpresionesJuntasEnUnaCarpetaTomanNombresDistintos) {
    const fs::path carpeta = Salidas() / "impresos";
    std::vector<std::vector<std::string>> ordenes;
    for (int i = 0; i < 8; ++i)
        ordenes.push_back({"cupon", "--carpeta", Carpeta().string(), "--ley", "4798", "--presentacion",
                           std::to_string(tpx::Demo::PresFinanciada), "--cuota", std::to_string(1 + i % 3),
                           "--imprimir", "--imprimir-en", carpeta.string()});
    for (int i = 0; i < 2; ++i)
        ordenes.push_back({"talonario", "--carpeta", Carpeta().string(), "--ley", "4798", "--presentacion",
                           std::to_string(tpx::Demo::PresFinanciada), "--hasta-cuota", "2", "--imprimir",
                           "--imprimir-en", carpeta.string()});
    const auto salidas = prueba::EjecutoTpxJuntos(ordenes);
    ASSERT_EQ(salidas.size(), ordenes.size());
    for (const auto& s : salidas) EXPECT_EQ(s.Codigo, 0) << s.Errores;
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
    std::sort(nombres.begin(), nombres.end());
    std::vector<std::string> esperados;
    for (std::size_t i = 1; i <= ordenes.size(); ++i) esperados.push_back("impresion-" + std::to_string(i) + ".pdf");
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(nombres, esperados);
    // Each file is on record under its own name: two copies of a coupon, or a booklet's four.
    std::map<std::string, int> porArchivo;
    for (const auto& fila : Historial()) ++porArchivo[fila.substr(fila.rfind('|') + 1)];
    std::vector<int> cuantas;
    for (const auto& [archivo, n] : porArchivo) {
        EXPECT_EQ(fs::path(archivo).parent_path(), carpeta) << archivo;
        cuantas.push_back(n);
    }
    std::sort(cuantas.begin(), cuantas.end());
    EXPECT_EQ(cuantas, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2, 4, 4}));
}

// A PDF file: its copies are on record once the file took its name.
TEST_F(ConDemo, PdfQueTomoSuNombreQuedaEnElHistorial) {
    const fs::path pdf = Salidas() / "cupon.pdf";
    auto orden = OrdenCupon(Carpeta(), pdf);
    orden.push_back("--imprimir");
    const auto s = prueba::EjecutoTpx(orden);
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_EQ(Historial(), (std::vector<std::string>{"P/T.P.X.|||" + pdf.string(), "P/Contribuyente|||" + pdf.string()}));
    EXPECT_FALSE(ManchasVacia());
    EXPECT_TRUE(fs::exists(Carpeta() / "mancha.bmp"));
}

// The print system not answering at all is told as such, not as a machine without printers.
TEST_F(ConDemo, SinServidorDeImpresionLoDice) {
    const char* antes = std::getenv("CUPS_SERVER");
    const std::string guardado = antes ? antes : "";
    ::setenv("CUPS_SERVER", (Salidas() / "no-hay-cupsd.sock").c_str(), 1);
    auto orden = OrdenCupon(Carpeta(), "x");
    orden.resize(orden.size() - 2);
    orden.push_back("--imprimir");
    const auto s = prueba::EjecutoTpx(orden);
    if (antes) ::setenv("CUPS_SERVER", guardado.c_str(), 1);
    else ::unsetenv("CUPS_SERVER");
    EXPECT_EQ(s.Codigo, 3);
    EXPECT_EQ(s.Errores, "El sistema de impresión (CUPS) no responde.\n");
    EXPECT_TRUE(ManchasVacia());
    EXPECT_TRUE(Historial().empty());
}

struct CasoCola {
    const char* Nombre;
    std::function<bool(prueba::CupsPrivado&)> Preparo;
    std::vector<std::string> Mensaje;  // what the message must say
};

void PrintTo(const CasoCola& c, std::ostream* os) { *os << c.Nombre; }

class ColaQueNoImprime : public ImpresionCups, public ::testing::WithParamInterface<CasoCola> {};

TEST_P(ColaQueNoImprime, NoGuardaNadaYDiceLaColaYElMotivo) {
    ASSERT_TRUE(GetParam().Preparo(cups_));
    const auto s = prueba::EjecutoTpx(OrdenImprimir());
    EXPECT_EQ(s.Codigo, 3) << s.Errores;
    for (const auto& m : GetParam().Mensaje) EXPECT_NE(s.Errores.find(m), std::string::npos) << s.Errores;
    EXPECT_TRUE(cups_.Trabajos().empty());
    EXPECT_TRUE(ManchasVacia());
    EXPECT_TRUE(Historial().empty());
    EXPECT_FALSE(fs::exists(Carpeta() / "mancha.bmp"));
}

// A queue that looks fine but refuses the job when it is created (the user's quota spent by an
// earlier job): its reason in Spanish, never a bare code, and nothing is stored for the copy
// that did not go out, mancha.bmp included.
TEST_F(ImpresionCups, TrabajoRehusadoAlCrearseNoGuardaNada) {
    ASSERT_TRUE(cups_.AgregoCola("Caja_1", true));
    ASSERT_TRUE(cups_.Administro({"lpadmin", "-p", "Caja_1", "-o", "job-quota-period=86400", "-o", "job-k-limit=1"}));
    const fs::path anterior = Salidas() / "anterior.txt";
    std::ofstream(anterior) << std::string(4096, 'x');
    ASSERT_TRUE(cups_.Administro({"lp", "-d", "Caja_1", anterior.string()}));
    const auto s = prueba::EjecutoTpx(OrdenImprimir());
    EXPECT_EQ(s.Codigo, 3);
    EXPECT_EQ(s.Errores,
              "La impresora Caja_1 no tomó el cupón: el usuario llegó a su límite de trabajos en esa impresora.\n");
    EXPECT_EQ(cups_.Trabajos().size(), 1u);
    EXPECT_TRUE(ManchasVacia());
    EXPECT_TRUE(Historial().empty());
    EXPECT_FALSE(fs::exists(Carpeta() / "mancha.bmp"));
}

// A queue whose quota would refuse a second job (the print system holding the second copy):
// both copies go out in the one job the quota allows, and both are on record with it. A print
// cut after its first copy would leave "P/T.P.X." out and on record, and a retry would print it
// twice.
TEST_F(ImpresionCups, CuotaDeUnTrabajoLlevaLasDosCopiasJuntas) {
    ASSERT_TRUE(cups_.AgregoCola("Caja_1", true));
    ASSERT_TRUE(cups_.Administro({"lpadmin", "-p", "Caja_1", "-o", "job-quota-period=86400", "-o", "job-k-limit=1"}));
    const auto s = prueba::EjecutoTpx(OrdenImprimir());
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    const auto trabajos = cups_.Trabajos();
    ASSERT_EQ(trabajos.size(), 1u);
    const std::string numero = std::to_string(trabajos[0].Numero);
    EXPECT_EQ(Historial(), (std::vector<std::string>{"P/T.P.X.|Caja_1|" + numero + "|",
                                                     "P/Contribuyente|Caja_1|" + numero + "|"}));
    const std::string texto = TextoDocumento(trabajos[0].Numero);
    EXPECT_NE(texto.find("P/T.P.X."), std::string::npos) << texto;
    EXPECT_NE(texto.find("P/Contribuyente"), std::string::npos) << texto;
    // The next print is refused whole: nothing of it goes out, nothing is stored.
    const auto otra = prueba::EjecutoTpx(OrdenImprimir());
    EXPECT_EQ(otra.Codigo, 3);
    EXPECT_NE(otra.Errores.find("La impresora Caja_1 no tomó el cupón: el usuario llegó a su límite de trabajos"),
              std::string::npos) << otra.Errores;
    EXPECT_EQ(otra.Errores.find("0x"), std::string::npos) << otra.Errores;
    EXPECT_EQ(cups_.Trabajos().size(), 1u);
    EXPECT_EQ(Historial().size(), 2u);
}

// A default printer named where the print system looks for it (LPDEST, PRINTER, the user's
// lpoptions, the machine's) that is no queue: the message names it and where it was set, as lp
// does, and nothing is printed elsewhere nor stored.
TEST_F(ImpresionCups, PredeterminadaQueNoExisteDiceCualYDonde) {
    ASSERT_TRUE(cups_.AgregoCola("Caja_1", true));
    const fs::path usuario = fs::path(std::getenv("HOME")) / ".cups" / "lpoptions";
    const fs::path maquina = fs::path(std::getenv("CUPS_SERVERROOT")) / "lpoptions";
    struct Caso {
        const char* Nombre;
        const char* Variable;  // set to "Otra", or nullptr
        fs::path Archivo;      // written with "Default Otra", or empty
        std::string Donde;
    };
    const Caso casos[] = {
        {"LPDEST", "LPDEST", {}, "la variable de entorno LPDEST"},
        {"PRINTER", "PRINTER", {}, "la variable de entorno PRINTER"},
        {"lpoptions del usuario", nullptr, usuario, "el archivo " + usuario.string()},
        {"lpoptions de la máquina", nullptr, maquina, "el archivo " + maquina.string()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.Nombre);
        if (c.Variable) ::setenv(c.Variable, "Otra", 1);
        if (!c.Archivo.empty()) {
            fs::create_directories(c.Archivo.parent_path());
            std::ofstream(c.Archivo) << "# de otro día\ndefault Otra/copia sides=one-sided\n";
        }
        const auto s = prueba::EjecutoTpx(OrdenImprimir());
        if (c.Variable) ::unsetenv(c.Variable);
        if (!c.Archivo.empty()) fs::remove(c.Archivo);
        EXPECT_EQ(s.Codigo, 3) << s.Errores;
        EXPECT_NE(s.Errores.find("La impresora predeterminada Otra, indicada en " + c.Donde + ", no existe"),
                  std::string::npos) << s.Errores;
        EXPECT_TRUE(cups_.Trabajos().empty());
        EXPECT_TRUE(Historial().empty());
    }
    // PRINTER=lp is the old name of "the default", as for lp: the server's default prints.
    ::setenv("PRINTER", "lp", 1);
    const auto s = prueba::EjecutoTpx(OrdenImprimir());
    ::unsetenv("PRINTER");
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_EQ(cups_.Trabajos().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Colas, ColaQueNoImprime,
    ::testing::Values(
        CasoCola{"Rechaza",
                 [](prueba::CupsPrivado& c) {
                     return c.AgregoCola("Caja_1", true) &&
                            c.Administro({"cupsreject", "-r", "Sin papel en la bandeja", "Caja_1"});
                 },
                 {"La impresora Caja_1 no acepta trabajos", "Sin papel en la bandeja"}},
        CasoCola{"RechazaSinMotivo",
                 [](prueba::CupsPrivado& c) {
                     return c.AgregoCola("Caja_1", true) && c.Administro({"cupsreject", "Caja_1"});
                 },
                 {"La impresora Caja_1 no acepta trabajos: está configurada para rechazar los trabajos."}},
        CasoCola{"Detenida",
                 [](prueba::CupsPrivado& c) {
                     return c.AgregoCola("Caja_1", true) &&
                            c.Administro({"cupsdisable", "-r", "Atasco de papel", "Caja_1"});
                 },
                 {"La impresora Caja_1 está detenida", "Atasco de papel"}},
        CasoCola{"SinPredeterminada", [](prueba::CupsPrivado& c) { return c.AgregoCola("Caja_1", false); },
                 {"No hay una impresora predeterminada."}},
        CasoCola{"SinColas", [](prueba::CupsPrivado&) { return true; }, {"No hay ninguna impresora instalada."}}),
    [](const auto& info) { return std::string(info.param.Nombre); });

}  // namespace
