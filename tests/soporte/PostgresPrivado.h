#pragma once
// A PostgreSQL server of the test's own: a cluster made with Debian's initdb in a temporary folder,
// listening only on a Unix socket in that folder, trusting local connections, run as an
// unprivileged user (nobody when the tests run as root, as in CI: initdb and postgres refuse root).
// It can be stopped and started again in the middle of a test; it is stopped and removed at the end.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "soporte/Soporte.h"

namespace prueba {

class PostgresPrivado {
public:
    PostgresPrivado();
    ~PostgresPrivado();
    PostgresPrivado(const PostgresPrivado&) = delete;
    PostgresPrivado& operator=(const PostgresPrivado&) = delete;

    // False when the server could not start here; Motivo says why (a test fails on it: nothing is skipped).
    bool Listo() const { return listo_; }
    const std::string& Motivo() const { return motivo_; }

    // The libpq connection string of a database of this server, as a user (the superuser "postgres"
    // by default).
    std::string Conexion(const std::string& base, const std::string& usuario = "postgres") const;

    // Runs SQL with psql as the superuser (or `usuario`) in `base`; stops at the first error.
    Salida Psql(const std::string& base, const std::string& sql, const std::string& usuario = "postgres") const;
    Salida PsqlArchivo(const std::string& base, const std::filesystem::path& archivo) const;
    // The first column of the first row, "" when none.
    std::string Valor(const std::string& base, const std::string& sql) const;
    // A new empty database.
    bool CreoBase(const std::string& base) const;

    // Stops the server (fast shutdown: clients are cut) and starts it again on the same files.
    bool Detengo();
    bool Arranco();

private:
    std::filesystem::path carpeta_;
    pid_t pid_ = -1;
    bool listo_ = false;
    std::string motivo_;
};

}  // namespace prueba
