// The office register on a real PostgreSQL server (a private cluster of the test's own): two
// program folders (two PCs) printing into one server, the server stopped in the middle of prints,
// kill -9 in the middle of a send, a role that may not insert, a wrong connection string, a server
// with an older or newer schema, and the package's SQL against the program's own schema.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "db/RegistroOficina.h"
#include "demo/Demo.h"
#include "soporte/PostgresPrivado.h"
#include "soporte/Soporte.h"

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;
using prueba::EjecutoTpx;
using prueba::PostgresPrivado;
using prueba::Salida;

namespace {

// One server for the whole file: a cluster takes a second or two to make.
PostgresPrivado& Servidor() {
    static PostgresPrivado servidor;
    return servidor;
}

bool Contiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

// A program folder with the demo data: one PC of the office.
struct Pc {
    CarpetaTemporal Carpeta;
    Pc() {
        const Salida s = EjecutoTpx({"demo", "--carpeta", Carpeta.Texto()});
        EXPECT_EQ(s.Codigo, 0) << s.Errores;
    }
    Salida Tpx(std::vector<std::string> argumentos) const {
        argumentos.push_back("--carpeta");
        argumentos.push_back(Carpeta.Texto());
        return EjecutoTpx(argumentos);
    }
    // A print of one installment to a PDF in the folder: its copies go on the register.
    Salida Imprimo(std::int64_t cuota, const std::string& nombre) const {
        return Tpx({"cupon", "--ley", "4798", "--presentacion", std::to_string(tpx::Demo::PresFinanciada), "--cuota",
                    std::to_string(cuota), "--pdf", (Carpeta.Ruta() / nombre).string()});
    }
    std::unique_ptr<tpx::BaseDatos> Base() const { return tpx::BaseDatos::Abrir(Carpeta.Ruta() / "Marbeq.db"); }
    // The identifiers of this PC's rows, and how many of them wait.
    std::set<std::string> Identificadores() const {
        auto base = Base();
        std::set<std::string> ids;
        for (tpx::Resultado r = base->AbrirResultado("SELECT cIdentificador FROM Historial"); !r.Fin(); r.Siguiente())
            ids.insert(r.Campo("cIdentificador").ATexto());
        return ids;
    }
    std::int64_t PorEnviar() const {
        auto base = Base();
        return tpx::EstadoDelRegistro(*base, false).PorEnviar;
    }
};

// The identifiers on the server, and how many rows (a row twice would show as more rows than ids).
std::set<std::string> IdentificadoresServidor(const std::string& base) {
    std::set<std::string> ids;
    const std::string t = Servidor().Psql(base, "SELECT id FROM tpx_historial").Estandar;
    std::size_t i = 0;
    while (i < t.size()) {
        const auto fin = t.find('\n', i);
        const std::string l = t.substr(i, fin == std::string::npos ? std::string::npos : fin - i);
        if (!l.empty()) ids.insert(l);
        i = fin == std::string::npos ? t.size() : fin + 1;
    }
    return ids;
}

std::string BaseNueva() {
    static int n = 0;
    const std::string nombre = "oficina" + std::to_string(::getpid()) + "_" + std::to_string(++n);
    EXPECT_TRUE(Servidor().CreoBase(nombre));
    return nombre;
}

class RegistroOficina : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Servidor().Listo()) << Servidor().Motivo();
        ASSERT_TRUE(Servidor().Arranco());
        base_ = BaseNueva();
    }
    std::string Conexion() const { return Servidor().Conexion(base_); }
    std::string base_;
};

}  // namespace

// Two PCs print at once into one server: each sees the other's rows, and the reprint warning at
// counter 2 names counter 1's copy.
TEST_F(RegistroOficina, DosPcImprimenALaVezEnUnServidor) {
    Pc caja1, caja2;
    for (const Pc* pc : {&caja1, &caja2}) {
        const Salida s = pc->Tpx({"registro", "servidor", Conexion()});
        ASSERT_EQ(s.Codigo, 0) << s.Estandar << s.Errores;
    }
    std::vector<std::future<Salida>> impresiones;
    for (int i = 0; i < 4; ++i) {
        impresiones.push_back(std::async(std::launch::async, [&, i] { return caja1.Imprimo(1 + i % 2, "c1-" + std::to_string(i) + ".pdf"); }));
        impresiones.push_back(std::async(std::launch::async, [&, i] { return caja2.Imprimo(2, "c2-" + std::to_string(i) + ".pdf"); }));
    }
    for (auto& f : impresiones) {
        const Salida s = f.get();
        EXPECT_EQ(s.Codigo, 0) << s.Errores;
    }
    // Installment 3 only at counter 1: counter 2's warning names counter 1's copy.
    ASSERT_EQ(caja1.Imprimo(3, "solo-caja1.pdf").Codigo, 0);
    std::set<std::string> todas = caja1.Identificadores();
    for (const auto& id : caja2.Identificadores()) EXPECT_TRUE(todas.insert(id).second) << "identificador repetido " << id;
    EXPECT_EQ(caja1.PorEnviar() + caja2.PorEnviar(), 0);
    EXPECT_EQ(IdentificadoresServidor(base_), todas);

    auto base2 = caja2.Base();
    const auto ultima = tpx::UltimaCopia(*base2, 4798, tpx::Demo::PresFinanciada, 3);
    ASSERT_TRUE(ultima.has_value());
    EXPECT_EQ(ultima->Archivo, caja1.Carpeta.Ruta() / "solo-caja1.pdf");
    EXPECT_FALSE(tpx::LecturaSoloLocal(*base2));

    const Salida lista = caja2.Tpx({"historial", "--presentacion", std::to_string(tpx::Demo::PresFinanciada)});
    EXPECT_EQ(lista.Codigo, 0) << lista.Errores;
    EXPECT_TRUE(Contiene(lista.Estandar, (caja1.Carpeta.Ruta() / "solo-caja1.pdf").string())) << lista.Estandar;
    EXPECT_TRUE(Contiene(lista.Estandar, (caja2.Carpeta.Ruta() / "c2-0.pdf").string())) << lista.Estandar;
    // Newest arrival first: counter 1's last print heads counter 2's list.
    EXPECT_LT(lista.Estandar.find("solo-caja1.pdf"), lista.Estandar.find("c2-0.pdf"));

    const Salida estado = caja2.Tpx({"registro", "estado"});
    EXPECT_EQ(estado.Codigo, 0) << estado.Errores;
    EXPECT_TRUE(Contiene(estado.Estandar, "Servidor: responde")) << estado.Estandar;
    EXPECT_TRUE(Contiene(estado.Estandar, "Por enviar: 0 ejemplares")) << estado.Estandar;
}

// The server stops in the middle of prints: every print succeeds and says what waits; the rows go
// after it is back, none twice; meanwhile reads fall back to this PC's rows and say so.
TEST_F(RegistroOficina, ServidorDetenidoEnMedioDeLasImpresiones) {
    Pc caja;
    ASSERT_EQ(caja.Tpx({"registro", "servidor", Conexion()}).Codigo, 0);
    ASSERT_EQ(caja.Imprimo(1, "antes.pdf").Codigo, 0);
    ASSERT_TRUE(Servidor().Detengo());
    for (int i = 0; i < 3; ++i) {
        const Salida s = caja.Imprimo(2, "sin-servidor-" + std::to_string(i) + ".pdf");
        EXPECT_EQ(s.Codigo, 0) << s.Errores;
        EXPECT_TRUE(Contiene(s.Errores, "en esta PC para ir al servidor del registro: No se pudo conectar con el "
                                          "servidor del registro")) << s.Errores;
        EXPECT_TRUE(fs::exists(caja.Carpeta.Ruta() / ("sin-servidor-" + std::to_string(i) + ".pdf")));
    }
    EXPECT_GT(caja.PorEnviar(), 0);
    {
        auto base = caja.Base();
        const auto ultima = tpx::UltimaCopia(*base, 4798, tpx::Demo::PresFinanciada, 1);
        ASSERT_TRUE(ultima.has_value());  // this PC's rows, sent before, still answer
        EXPECT_TRUE(tpx::LecturaSoloLocal(*base));
    }
    const Salida historial = caja.Tpx({"historial"});
    EXPECT_EQ(historial.Codigo, 0);
    EXPECT_TRUE(Contiene(historial.Errores, "Sólo los ejemplares de esta PC")) << historial.Errores;
    const Salida estado = caja.Tpx({"registro", "estado"});
    EXPECT_EQ(estado.Codigo, 3);
    EXPECT_TRUE(Contiene(estado.Estandar, "no responde")) << estado.Estandar;

    ASSERT_TRUE(Servidor().Arranco());
    const Salida envio = caja.Tpx({"registro", "enviar"});
    EXPECT_EQ(envio.Codigo, 0) << envio.Errores;
    EXPECT_EQ(caja.PorEnviar(), 0);
    EXPECT_EQ(IdentificadoresServidor(base_), caja.Identificadores());
    EXPECT_EQ(Servidor().Valor(base_, "SELECT count(*) FROM tpx_historial"),
              std::to_string(caja.Identificadores().size()));
}

// kill -9 in the middle of a send, at several moments: the next send completes it, every row on
// the server once.
TEST_F(RegistroOficina, MatadoEnMedioDeUnEnvio) {
    Pc caja;
    {
        auto base = caja.Base();
        tpx::ConfiguroServidor(*base, Conexion());
        std::vector<tpx::CopiaEmitida> filas;
        for (int i = 0; i < 20000; ++i) {
            tpx::CopiaEmitida c;
            c.Momento = 1781000000 + i;
            c.Usuario = "ana";
            c.Maquina = "caja1";
            c.Ley = 4798;
            c.Presentacion = 100000 + i % 500;
            c.Cuota = 1 + i % 12;
            c.Copia = "P/T.P.X.";
            c.Archivo = "/srv/x.pdf";
            c.Total = tpx::Moneda::DesdeDiezmilesimos(10000 + i);
            c.LineaPago = std::string(45, '1');
            filas.push_back(c);
        }
        tpx::Transaccion t(*base);
        tpx::AnotoCopias(*base, filas);
        t.Confirmar();
    }
    for (int espera : {0, 30, 120, 400}) {
        const pid_t hijo = ::fork();
        if (hijo == 0) {
            const std::string carpeta = caja.Carpeta.Texto(), binario = prueba::BinarioTpx().string();
            ::execl(binario.c_str(), binario.c_str(), "registro", "enviar", "--carpeta", carpeta.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(espera));
        ::kill(hijo, SIGKILL);
        int estado = 0;
        ::waitpid(hijo, &estado, 0);
    }
    const Salida envio = caja.Tpx({"registro", "enviar"});
    EXPECT_EQ(envio.Codigo, 0) << envio.Errores;
    EXPECT_EQ(caja.PorEnviar(), 0);
    const auto locales = caja.Identificadores();
    EXPECT_EQ(locales.size(), 20000u);
    EXPECT_EQ(IdentificadoresServidor(base_), locales);
    EXPECT_EQ(Servidor().Valor(base_, "SELECT count(*) FROM tpx_historial"), "20000");
}

// A role that may read but not insert: prints succeed, the clerk is told why the copies wait.
TEST_F(RegistroOficina, RolSinPermisoDeAgregar) {
    Pc caja;
    ASSERT_EQ(caja.Tpx({"registro", "servidor", Conexion()}).Codigo, 0);  // the owner made the tables
    const std::string rol = "lector" + base_;
    ASSERT_EQ(Servidor().Psql(base_, "CREATE ROLE " + rol + " LOGIN; GRANT SELECT ON tpx_esquema, tpx_historial TO " + rol).Codigo, 0);
    const Salida cambio = caja.Tpx({"registro", "servidor", Servidor().Conexion(base_, rol)});
    EXPECT_EQ(cambio.Codigo, 0) << cambio.Errores;
    const Salida s = caja.Imprimo(1, "sin-permiso.pdf");
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_TRUE(Contiene(s.Errores, "no tiene permiso")) << s.Errores;
    EXPECT_TRUE(Contiene(s.Errores, "tpx_mostrador")) << s.Errores;
    EXPECT_GT(caja.PorEnviar(), 0);
    EXPECT_EQ(Servidor().Valor(base_, "SELECT count(*) FROM tpx_historial"), "0");
}

// A connection string that reaches nothing, or that holds a password: refused in Spanish, nothing kept.
TEST_F(RegistroOficina, ConexionEquivocadaNoQuedaConfigurada) {
    Pc caja;
    const struct {
        std::string Conexion;
        std::string Mensaje;
    } casos[] = {
        {"host=/nonexistent/socket dbname=tpx", "No se pudo conectar con el servidor del registro (host=/nonexistent/socket dbname=tpx)"},
        {Servidor().Conexion("no_existe_esta_base"), "No se pudo conectar con el servidor del registro"},
        {"host=servidor dbname=tpx password=secreta", "no debe llevar la contraseña"},
        {"host=servidor dbname=tpx nosuchkey=1", "no es válida"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Conexion);
        const Salida s = caja.Tpx({"registro", "servidor", c.Conexion});
        EXPECT_EQ(s.Codigo, 3);
        EXPECT_TRUE(Contiene(s.Errores, c.Mensaje)) << s.Errores;
        EXPECT_FALSE(Contiene(s.Errores, "secreta")) << s.Errores;
        const Salida estado = caja.Tpx({"registro", "estado"});
        EXPECT_TRUE(Contiene(estado.Estandar, "Registro: local")) << estado.Estandar;
    }
    EXPECT_FALSE(Contiene(prueba::LeoArchivo(caja.Carpeta.Ruta() / "Marbeq.db"), "secreta"));
}

// A server at version 1 is brought up to date in one transaction; a newer one is refused clearly.
TEST_F(RegistroOficina, EsquemaAnteriorSeActualizaYUnoNuevoSeRechaza) {
    const auto& pasos = tpx::PasosEsquemaServidor();
    ASSERT_EQ(Servidor().Psql(base_, "BEGIN;" + pasos[0] + "UPDATE tpx_esquema SET version = 1; COMMIT;").Codigo, 0);
    ASSERT_EQ(Servidor().Psql(base_, "INSERT INTO tpx_historial (id, momento, usuario, maquina, ley, presentacion, cuota, "
                                     "copia, via, total, interes, linea_pago) VALUES (repeat('a', 32), now(), 'ana', "
                                     "'caja1', 4798, 100101, 1, 'P/T.P.X.', 'cupon', 1, false, 'x')").Codigo, 0);
    Pc caja;
    const Salida s = caja.Tpx({"registro", "servidor", Conexion()});
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_EQ(Servidor().Valor(base_, "SELECT version FROM tpx_esquema"), std::to_string(tpx::VersionEsquemaServidor));
    EXPECT_EQ(Servidor().Valor(base_, "SELECT count(*) FROM pg_indexes WHERE indexname = 'tpx_historial_linea_pago'"), "1");
    EXPECT_EQ(Servidor().Valor(base_, "SELECT usuario FROM tpx_historial WHERE id = repeat('a', 32)"), "ana");

    ASSERT_EQ(Servidor().Psql(base_, "UPDATE tpx_esquema SET version = 99").Codigo, 0);
    Pc otra;
    const Salida nueva = otra.Tpx({"registro", "servidor", Conexion()});
    EXPECT_EQ(nueva.Codigo, 3);
    EXPECT_TRUE(Contiene(nueva.Errores, "son de la versión 99, más nueva que la de este programa")) << nueva.Errores;
    EXPECT_TRUE(Contiene(otra.Tpx({"registro", "estado"}).Estandar, "Registro: local"));
}

// The package's SQL makes the same tables, indexes, version and clerks' grants as the program.
TEST_F(RegistroOficina, ElSqlDelPaqueteDaElMismoEsquema) {
    const std::string aMano = BaseNueva();
    const Salida archivo = Servidor().PsqlArchivo(aMano, prueba::Fuentes() / "paquete" / "registro-servidor.sql");
    ASSERT_EQ(archivo.Codigo, 0) << archivo.Errores;
    Pc caja;
    ASSERT_EQ(caja.Tpx({"registro", "servidor", Conexion()}).Codigo, 0);
    const std::string catalogo =
        "SELECT string_agg(x, E'\\n' ORDER BY x) FROM ("
        " SELECT table_name || '.' || column_name || ' ' || data_type || ' ' || is_nullable || ' ' ||"
        "  coalesce(column_default, '') AS x FROM information_schema.columns WHERE table_schema = 'public'"
        " UNION ALL SELECT indexdef FROM pg_indexes WHERE schemaname = 'public'"
        " UNION ALL SELECT conrelid::regclass || ' ' || pg_get_constraintdef(oid) FROM pg_constraint"
        "  WHERE connamespace = 'public'::regnamespace"
        " UNION ALL SELECT 'version ' || version FROM tpx_esquema"
        " UNION ALL SELECT table_name || ' ' || grantee || ' ' || privilege_type FROM information_schema.table_privileges"
        "  WHERE table_schema = 'public' AND grantee = 'tpx_mostrador') t";
    const std::string programa = Servidor().Valor(base_, catalogo);
    EXPECT_FALSE(programa.empty());
    EXPECT_TRUE(Contiene(programa, "tpx_historial tpx_mostrador INSERT")) << programa;
    EXPECT_EQ(Servidor().Valor(aMano, catalogo), programa);
}
