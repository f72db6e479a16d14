/*
 * Runs a private cupsd for a test and steers libcups and child programs to it through CUPS_SERVER.
 * A static object first seals the process off with an empty home and a server address where
 * nothing listens. The constructor then checks the programs, writes two configuration files, forks
 * the scheduler and polls its socket; the server address is switched only after it answers. Queues
 * are managed by child processes that inherit that address, jobs are listed through libcups, and
 * documents are read straight from the spool folder. The destructor puts the absent address back
 * before it stops the scheduler.
 */
#include "soporte/CupsPrivado.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace prueba {
namespace {

const char* const Cupsd = "/usr/sbin/cupsd";

// The environment that picks a default queue behind the scheduler's back is put aside.
const char* const VariablesDeCola[] = {"LPDEST", "PRINTER"};

// libcups reads HOME (~/.cups/lpoptions, ~/.cups/client.conf) and CUPS_SERVERROOT (the machine's
// lpoptions and client.conf) once per thread, at its first call, and the programs a test starts
// inherit them. Before main, the test process gets an empty home and configuration folder of its
// own, and a print server that is not there until a CupsPrivado starts one: a developer's default
// printer, the machine's queues or its cupsd never reach a test.
class Sellado {
public:
    Sellado() {
        const char* tmp = std::getenv("TMPDIR");
        std::string plantilla = std::string(tmp && *tmp ? tmp : "/tmp") + "/tpx-hogar-XXXXXX";
        if (!::mkdtemp(plantilla.data())) return;
        // mkdtemp has replaced the X's in the buffer itself, so the template now holds the real
        // folder name.
        carpeta_ = plantilla;
        for (const char* sub : {"cups", "cache"}) std::filesystem::create_directories(carpeta_ / sub);
        ::setenv("HOME", carpeta_.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (carpeta_ / "cache").c_str(), 1);
        ::setenv("CUPS_SERVERROOT", (carpeta_ / "cups").c_str(), 1);
        ::setenv("CUPS_SERVER", ServidorAusente().c_str(), 1);
        for (const char* v : VariablesDeCola) ::unsetenv(v);
    }
    ~Sellado() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor; an
        // empty path means no folder was made.
        if (!carpeta_.empty()) std::filesystem::remove_all(carpeta_, ec);
    }
    std::string ServidorAusente() const { return (carpeta_ / "sin-servidor.sock").string(); }

private:
    std::filesystem::path carpeta_;
};

// Soporte.cpp also sets XDG_CACHE_HOME from a static object. The order between the two files is
// not fixed, so either folder may win; both are temporary.
const Sellado sellado;

// A successful connect only shows that something listens on the socket; no request is sent.
bool Responde(const std::string& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    std::snprintf(dir.sun_path, sizeof dir.sun_path, "%s", socket.c_str());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

CupsPrivado::CupsPrivado() {
    // Failures found from here on leave listo_ false and a text in motivo_, so the caller has to
    // ask Listo before using the object.
    if (::access(Cupsd, X_OK) != 0) {
        motivo_ = std::string("no está instalado el servidor CUPS (") + Cupsd + "; paquete cups-daemon)";
        return;
    }
    for (const char* programa : {"/usr/sbin/lpadmin", "/usr/sbin/cupsreject", "/usr/sbin/cupsdisable"})
        if (::access(programa, X_OK) != 0) {
            motivo_ = std::string("no están los programas de administración de CUPS (") + programa +
                      "; paquete cups-client)";
            return;
        }
    const auto& r = carpeta_.Ruta();
    socket_ = (r / "cups.sock").string();
    // sun_path needs room for the closing null: with Linux's 108 bytes, a path of 107 characters
    // passes and one of 108 is refused. Responde relies on this, since its snprintf would cut a
    // longer path.
    if (socket_.size() >= sizeof(sockaddr_un{}.sun_path)) {
        motivo_ = "la ruta del socket es demasiado larga: " + socket_;
        return;
    }
    for (const char* sub : {"spool/temp", "cache", "state", "log"}) std::filesystem::create_directories(r / sub);
    {
        // The inner block closes both streams, so the files are fully written before cupsd is
        // started to read them.
        std::ofstream c(r / "cupsd.conf");
        // PreserveJobFiles keeps the documents that Documento reads later, and the open policy
        // lets lpadmin work without a password.
        c << "Listen " << socket_ << "\n"
          << "Browsing Off\nLogLevel info\nMaxLogSize 0\nPreserveJobHistory Yes\nPreserveJobFiles Yes\n"
          << "<Location />\nOrder Allow,Deny\nAllow all\n</Location>\n"
          << "<Policy default>\n<Limit All>\nOrder Allow,Deny\nAllow all\n</Limit>\n</Policy>\n";
        std::ofstream f(r / "cups-files.conf");
        // FileDevice allows file: destinations, which the file:/dev/null queues of AgregoCola
        // need.
        f << "FileDevice Yes\n"
          << "ServerRoot " << r.string() << "\nStateDir " << (r / "state").string() << "\nCacheDir "
          << (r / "cache").string() << "\nRequestRoot " << (r / "spool").string() << "\nTempDir "
          << (r / "spool/temp").string() << "\nAccessLog " << (r / "log/access_log").string() << "\nErrorLog "
          << (r / "log/error_log").string() << "\nPageLog " << (r / "log/page_log").string() << "\nPrintcap "
          << (r / "printcap").string() << "\n";
        if (::geteuid() != 0) {
            // Not root: the scheduler and its helpers run as this user.
            if (const passwd* pw = ::getpwuid(::geteuid())) f << "User " << pw->pw_name << "\n";
            if (const group* gr = ::getgrgid(::getegid())) f << "Group " << gr->gr_name << "\n";
        }
    }
    const std::string conf = (r / "cupsd.conf").string(), archivos = (r / "cups-files.conf").string();
    const std::string salida = (r / "log/cupsd.out").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
        // The output goes to a file so that the parent can quote it in motivo_ if the scheduler
        // ends early.
        const int fd = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(Cupsd, "cupsd", "-f", "-c", conf.c_str(), "-s", archivos.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) {
        motivo_ = "no se pudo crear el proceso del servidor";
        return;
    }
    // Ready when its socket answers; it may also stop at once (a configuration it refuses).
    for (int i = 0; i < 200 && !listo_; ++i) {
        int estado = 0;
        if (::waitpid(pid_, &estado, WNOHANG) == pid_) {
            // The child has been reaped and its number may be reused, so the destructor must not
            // signal it.
            pid_ = -1;
            motivo_ = "cupsd terminó al arrancar: " + LeoArchivo(salida) + LeoArchivo(r / "log/error_log");
            return;
        }
        listo_ = Responde(socket_);
        if (!listo_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // pid_ stays set here, so the destructor still stops a scheduler that was too slow.
    if (!listo_) {
        motivo_ = "cupsd no respondió en " + socket_;
        return;
    }
    for (const char* v : VariablesDeCola) ::unsetenv(v);
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    // The variable serves programs started later; this call changes the address in the calling
    // thread, where libcups may have read the old one already.
    cupsSetServer(socket_.c_str());
}

CupsPrivado::~CupsPrivado() {
    // Back to no print server at all, never the machine's.
    ::setenv("CUPS_SERVER", sellado.ServidorAusente().c_str(), 1);
    // With no server set, libcups works the address out again at its next use, so CUPS_SERVER must
    // already name the absent socket.
    cupsSetServer(nullptr);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int estado = 0;
        // waitpid gives 0 while the child runs, so this waits up to 100 x 50 ms, about 5 seconds,
        // for a clean exit.
        for (int i = 0; i < 100 && ::waitpid(pid_, &estado, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Signal 0 delivers nothing and only tests that the process exists. A child that outlasted
        // the wait gets SIGKILL, which it cannot catch, so the blocking waitpid ends.
        if (::kill(pid_, 0) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &estado, 0);
        }
    }
}

bool CupsPrivado::Administro(const std::vector<std::string>& orden) {
    if (!listo_ || orden.empty()) return false;
    std::string programa = "/usr/sbin/" + orden[0];
    // The first word is a bare program name: "lpadmin" is tried in /usr/sbin and then in /usr/bin.
    if (::access(programa.c_str(), X_OK) != 0) programa = "/usr/bin/" + orden[0];
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only standard output is silenced; error messages still reach the test's own stderr.
        const int nulo = ::open("/dev/null", O_WRONLY);
        if (nulo >= 0) ::dup2(nulo, 1);
        std::vector<std::string> copia = orden;
        std::vector<char*> argv;
        for (auto& a : copia) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(programa.c_str(), argv.data());
        ::_exit(127);
    }
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    // An end by signal, or the 127 of a failed exec, counts as false.
    return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

bool CupsPrivado::AgregoCola(const std::string& nombre, bool predeterminada) {
    // The place of -E matters: after -p it enables the queue and makes it accept jobs, while
    // before it would ask for encryption.
    if (!Administro({"lpadmin", "-p", nombre, "-v", "file:/dev/null", "-E"})) return false;
    // The queue has to exist before it can be made the default, hence two commands in this order.
    return !predeterminada || Administro({"lpadmin", "-d", nombre});
}

std::vector<TrabajoCups> CupsPrivado::Trabajos() {
    cups_job_t* lista = nullptr;
    // The null name and the 0 ask for the jobs of all queues and all users. An error gives -1, so
    // the loop adds nothing and the result is empty, as with no jobs.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &lista, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::vector<TrabajoCups> r;
    // The texts are copied before cupsFreeJobs releases them, and a null one becomes "" because
    // std::string cannot be built from null.
    for (int i = 0; i < n; ++i)
        r.push_back({lista[i].id, lista[i].dest ? lista[i].dest : "", lista[i].title ? lista[i].title : "",
                     static_cast<int>(lista[i].state)});
    cupsFreeJobs(n, lista);
    std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.Numero < b.Numero; });
    return r;
}

std::string CupsPrivado::Documento(int numero) const {
    char nombre[32];
    // Job 7 gives "d00007-001", its first document. Five digits are a minimum, so job 123456 gives
    // "d123456-001". A file that is not there reads as "".
    std::snprintf(nombre, sizeof nombre, "d%05d-001", numero);
    return LeoArchivo(carpeta_.Ruta() / "spool" / nombre);
}

}  // namespace prueba
