/*
 * Gives the tests temporary folders and runs programs whose output is captured in files and
 * returned as a Salida. Files are used rather than pipes, so a child with much to say cannot block
 * while the parent waits for it. EjecutoPrograma does the work for single runs, including those of
 * EjecutoTpx and FallasPdf; EjecutoTpxJuntos forks its own children to release them together. A
 * static object also gives the process its own cache folder.
 */
#include "soporte/Soporte.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

namespace prueba {

CarpetaTemporal::CarpetaTemporal() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    // Draws another random number while the name is taken, so the folder does not start with
    // another's files.
    do {
        ruta_ = base / ("tpx-prueba-" + std::to_string(rd()));
    } while (std::filesystem::exists(ruta_));
    std::filesystem::create_directories(ruta_);
}

CarpetaTemporal::~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
}

namespace {

// Every test process, and every tpx it runs, keeps its cache (the template verdicts) in a folder of
// its own, never in the user's; removed at the end.
struct CachePropia {
    // carpeta is built before this body runs, although it is declared below, so its path is ready
    // here.
    CachePropia() { ::setenv("XDG_CACHE_HOME", carpeta.Texto().c_str(), 1); }
    CarpetaTemporal carpeta;
};
const CachePropia cachePropia;

}  // namespace

// Bytes are kept as they are. A file that cannot be opened gives "", the same as an empty one,
// which callers rely on when they quote logs that may not exist.
std::string LeoArchivo(const std::filesystem::path& archivo) {
    std::ifstream f(archivo, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::filesystem::path Fuentes() { return TPX_FUENTES; }
std::filesystem::path BinarioTpx() { return TPX_BINARIO; }

Salida EjecutoPrograma(const std::vector<std::string>& argumentos) {
    // Holds both output files until they have been read; its destructor removes them on return.
    CarpetaTemporal tmp;
    const auto out = tmp.Ruta() / "out", err = tmp.Ruta() / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fo, 1);
        dup2(fe, 2);
        // exec wants pointers to writable characters, so they point into a copy that lives until
        // the program is replaced.
        std::vector<std::string> copia = argumentos;
        std::vector<char*> argv;
        for (auto& a : copia) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Set in the child alone; lets Qt programs run without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execvp(argv[0], argv.data());
        // _exit skips destructors: a plain exit would run those of static objects in the child and
        // remove the cache folder the parent still uses.
        _exit(127);
    }
    int estado = 0;
    waitpid(pid, &estado, 0);
    Salida s;
    // Exit 3 gives 3 and an end by signal gives -1. A program that could not be started gives 127.
    s.Codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    s.Estandar = LeoArchivo(out);
    s.Errores = LeoArchivo(err);
    return s;
}

std::string FallasPdf(const std::filesystem::path& pdf) {
    std::string fallas;
    const Salida chequeo = EjecutoPrograma({"qpdf", "--check", pdf.string()});
    // The exit code, the expected sentence, the word WARNING and stderr are each checked, since
    // one alone may show the trouble. A missing qpdf is reported too, through its code 127.
    if (chequeo.Codigo != 0 || chequeo.Estandar.find("No syntax or stream encoding errors") == std::string::npos ||
        chequeo.Estandar.find("WARNING") != std::string::npos || !chequeo.Errores.empty())
        fallas += "qpdf --check " + pdf.string() + " (código " + std::to_string(chequeo.Codigo) + "): " + chequeo.Estandar +
                  chequeo.Errores + "\n";
    CarpetaTemporal tmp;
    // 36 dpi is half a pixel per point, so an A4 page of 595 x 842 points becomes about 298 x 421
    // pixels: each page is drawn at little cost.
    for (const std::vector<std::string>& poppler :
         {std::vector<std::string>{"pdftoppm", "-r", "36", "-gray", pdf.string(), (tmp.Ruta() / "p").string()},
          std::vector<std::string>{"pdftotext", pdf.string(), (tmp.Ruta() / "texto.txt").string()}}) {
        const Salida s = EjecutoPrograma(poppler);
        // Poppler can complain on stderr and still exit with 0, so both are looked at.
        if (s.Codigo != 0 || !s.Errores.empty())
            fallas += poppler[0] + " " + pdf.string() + " (código " + std::to_string(s.Codigo) + "): " + s.Errores + "\n";
    }
    return fallas;
}

Salida EjecutoTpx(const std::vector<std::string>& argumentos) {
    std::vector<std::string> linea{BinarioTpx().string()};
    linea.insert(linea.end(), argumentos.begin(), argumentos.end());
    return EjecutoPrograma(linea);
}

std::vector<Salida> EjecutoTpxJuntos(const std::vector<std::vector<std::string>>& ordenes) {
    CarpetaTemporal tmp;
    // Every child waits on the same pipe and runs once it closes: they start together.
    int largada[2];
    // Without a pipe nothing is run and the list is empty, so check its size before indexing.
    if (::pipe(largada) != 0) return {};
    std::vector<pid_t> hijos;
    for (std::size_t i = 0; i < ordenes.size(); ++i) {
        const auto out = tmp.Ruta() / ("out" + std::to_string(i)), err = tmp.Ruta() / ("err" + std::to_string(i));
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(largada[1]);
            char c;
            // Nothing is ever written: read returns 0 when the last copy of the write end closes.
            // That is why each child closes its own copy first; otherwise it would wait for
            // itself.
            while (::read(largada[0], &c, 1) > 0) {
            }
            const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fo, 1);
            dup2(fe, 2);
            std::vector<std::string> copia{BinarioTpx().string()};
            copia.insert(copia.end(), ordenes[i].begin(), ordenes[i].end());
            std::vector<char*> argv;
            for (auto& a : copia) argv.push_back(a.data());
            argv.push_back(nullptr);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Kept in the order of the commands, so index i links a child to its files and its result.
        hijos.push_back(pid);
    }
    ::close(largada[0]);
    ::close(largada[1]);
    std::vector<Salida> salidas;
    // Waiting in order loses nothing: a child that ends sooner has its output in its files and its
    // status kept until its turn.
    for (std::size_t i = 0; i < hijos.size(); ++i) {
        int estado = 0;
        waitpid(hijos[i], &estado, 0);
        Salida s;
        s.Codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
        s.Estandar = LeoArchivo(tmp.Ruta() / ("out" + std::to_string(i)));
        s.Errores = LeoArchivo(tmp.Ruta() / ("err" + std::to_string(i)));
        salidas.push_back(s);
    }
    return salidas;
}

}  // namespace prueba
