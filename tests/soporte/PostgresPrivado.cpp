/*
 * Builds a throwaway PostgreSQL cluster and runs its server as a child process, with data, socket
 * and log in one temporary folder. The constructor makes the folder, hands it to the right user,
 * runs initdb and calls Arranco. Arranco and Detengo share pid_, which is positive while a server
 * process is being tracked, and can alternate on the same data. listo_ records only the first
 * start and does not follow later stops. Each query runs in a psql process of its own.
 */
#include "soporte/PostgresPrivado.h"

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace prueba {
namespace {

const std::filesystem::path Binarios = "/usr/lib/postgresql/15/bin";

// libpq and psql read these; a developer's server or service never reaches a test.
void SelloEntorno() {
    // The variables are removed from the whole process, so the server and the psql runs inherit
    // none of them; PGPORT, for one, would also move the server's socket name.
    for (const char* v : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER", "PGPASSWORD", "PGPASSFILE",
                          "PGSERVICE", "PGSERVICEFILE", "PGSYSCONFDIR", "PGOPTIONS", "PGSSLMODE", "PGCONNECT_TIMEOUT"})
        ::unsetenv(v);
}

// The command, run as the unprivileged user when this process is root.
std::vector<std::string> ComoUsuario(std::vector<std::string> orden) {
    if (::geteuid() != 0) return orden;
    // The "--" ends setpriv's own options, so that the "-D" of initdb or postgres is left for the
    // command.
    std::vector<std::string> r{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    r.insert(r.end(), orden.begin(), orden.end());
    return r;
}

// Only root has to give the folder away: nobody must be able to create the cluster, the socket and
// the log inside it.
bool Duenio(const std::filesystem::path& ruta) {
    if (::geteuid() != 0) return true;
    const passwd* p = ::getpwnam("nobody");
    return p && ::chown(ruta.c_str(), p->pw_uid, p->pw_gid) == 0;
}

}  // namespace

PostgresPrivado::PostgresPrivado() {
    SelloEntorno();
    // A short path: the socket's name must fit in 107 bytes.
    std::string plantilla = "/tmp/tpx-pg-XXXXXX";
    // With the default port the socket is like /tmp/tpx-pg-abcdef/.s.PGSQL.5432, 32 characters.
    if (!::mkdtemp(plantilla.data())) {
        motivo_ = "no se pudo crear la carpeta del servidor";
        return;
    }
    // mkdtemp leaves the folder at 0700; the wider mode set next lets other users pass through it
    // to the socket.
    carpeta_ = plantilla;
    ::chmod(carpeta_.c_str(), 0755);
    if (!Duenio(carpeta_)) {
        motivo_ = "no se pudo dar la carpeta al usuario nobody";
        return;
    }
    // The superuser's name, encoding and locale are fixed so that they do not depend on the
    // machine or on who runs the tests.
    const Salida init = EjecutoPrograma(ComoUsuario({(Binarios / "initdb").string(), "-D", (carpeta_ / "datos").string(),
                                                     "-U", "postgres", "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8",
                                                     "--no-sync"}));
    if (init.Codigo != 0) {
        motivo_ = "initdb falló: " + init.Errores;
        return;
    }
    listo_ = Arranco();
}

PostgresPrivado::~PostgresPrivado() {
    // The server has to end before its files are removed.
    Detengo();
    std::error_code ec;
    if (!carpeta_.empty()) std::filesystem::remove_all(carpeta_, ec);
}

bool PostgresPrivado::Arranco() {
    // A tracked process counts as started; it is not asked again whether it answers.
    if (pid_ > 0) return true;
    // An empty listen_addresses turns TCP off. The durability settings trade survival of a machine
    // crash for speed; a stop through Detengo still leaves data that can be started again.
    const std::vector<std::string> orden = ComoUsuario(
        {(Binarios / "postgres").string(), "-D", (carpeta_ / "datos").string(), "-k", carpeta_.string(), "-c",
         "listen_addresses=", "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off",
         "-c", "max_connections=60", "-c", "shared_buffers=32MB"});
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGINT);  // a test killed on its way does not leave the server behind
        const std::string registro = (carpeta_ / "servidor.log").string();
        // Append mode keeps the log of earlier starts when a test stops and restarts the server.
        std::FILE* f = std::freopen(registro.c_str(), "a", stderr);
        (void)f;
        std::vector<char*> argv;
        for (const auto& a : orden) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        motivo_ = "fork falló";
        return false;
    }
    pid_ = pid;
    // Up to 600 rounds with pauses of 50 ms: at least 30 seconds before giving up. pg_isready
    // gives 0 only once connections are accepted, so a server still recovering is waited for.
    for (int i = 0; i < 600; ++i) {
        const Salida listo = EjecutoPrograma({(Binarios / "pg_isready").string(), "-q", "-h", carpeta_.string()});
        if (listo.Codigo == 0) return true;
        int estado = 0;
        if (::waitpid(pid_, &estado, WNOHANG) == pid_) {
            // Already reaped: clearing pid_ keeps Detengo from signalling it and lets Arranco try
            // again.
            pid_ = -1;
            motivo_ = "el servidor terminó al arrancar: " + LeoArchivo(carpeta_ / "servidor.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    motivo_ = "el servidor no quedó listo: " + LeoArchivo(carpeta_ / "servidor.log");
    return false;
}

bool PostgresPrivado::Detengo() {
    // Stopping twice does nothing the second time. Otherwise the wait has no time limit, and on
    // return a new Arranco may use the data folder.
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGINT);  // setpriv execs postgres, so this is the server itself
    int estado = 0;
    ::waitpid(pid_, &estado, 0);
    pid_ = -1;
    return true;
}

std::string PostgresPrivado::Conexion(const std::string& base, const std::string& usuario) const {
    // libpq takes a host that begins with a slash as a socket folder. The names go in unquoted, so
    // they must be plain words without spaces.
    return "host=" + carpeta_.string() + " dbname=" + base + " user=" + usuario;
}

Salida PostgresPrivado::Psql(const std::string& base, const std::string& sql, const std::string& usuario) const {
    // -X skips the user's psqlrc, and -A with -t leaves bare values: SELECT 1 prints "1" and a
    // newline.
    return EjecutoPrograma({(Binarios / "psql").string(), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h",
                            carpeta_.string(), "-U", usuario, "-d", base, "-c", sql});
}

Salida PostgresPrivado::PsqlArchivo(const std::string& base, const std::filesystem::path& archivo) const {
    // Without ON_ERROR_STOP psql would carry on after a failed statement and still exit with 0.
    // The output keeps psql's table layout, unlike that of Psql.
    return EjecutoPrograma({(Binarios / "psql").string(), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h",
                            carpeta_.string(), "-U", "postgres", "-d", base, "-f", archivo.string()});
}

std::string PostgresPrivado::Valor(const std::string& base, const std::string& sql) const {
    // The text is all that psql printed, less the newlines and spaces at its end: "42\n" becomes
    // "42". The query should therefore select a single value; an SQL error also gives "".
    std::string t = Psql(base, sql).Estandar;
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    return t;
}

bool PostgresPrivado::CreoBase(const std::string& base) const {
    // CREATE DATABASE needs a connection to a database that already exists, here postgres. The
    // quotes keep capitals in the name.
    return Psql("postgres", "CREATE DATABASE \"" + base + "\"").Codigo == 0;
}

}  // namespace prueba
