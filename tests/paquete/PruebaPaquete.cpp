// The program as the package installs it. The Debian package is made once, from this build
// tree's tpx, into a scratch folder; its contents, control fields and maintainer scripts are
// read back with dpkg-deb, the scripts run against stand-ins of the commands they call, and the
// packaged executable runs unpacked: version, an empty database, the demo coupon to PDF with the
// packaged template. Also: the installed program's folder, the template lookup, Qt's Spanish texts.
#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QProcessEnvironment>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/MdlMain.h"
#include "corrida/Entorno.h"
#include "soporte/Soporte.h"

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;
using prueba::LeoArchivo;

namespace {

struct Corrida {
    int Codigo = -1;
    std::string Salida;
    std::string Errores;
};

// Runs `programa` with `argumentos` (no shell), with `entorno` added to the test's environment.
Corrida Ejecuto(const QString& programa, const QStringList& argumentos,
                const std::map<QString, QString>& entorno = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    for (const auto& [nombre, valor] : entorno) e.insert(nombre, valor);
    p.setProcessEnvironment(e);
    p.start(programa, argumentos);
    Corrida c;
    if (!p.waitForStarted(30000)) {
        c.Errores = "no arranca " + programa.toStdString();
        return c;
    }
    p.waitForFinished(240000);
    c.Codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    c.Salida = p.readAllStandardOutput().toStdString();
    c.Errores = p.readAllStandardError().toStdString();
    return c;
}

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

bool Contiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

std::vector<std::string> Lineas(const std::string& texto) {
    std::vector<std::string> lineas;
    std::istringstream s(texto);
    for (std::string l; std::getline(s, l);) lineas.push_back(l);
    return lineas;
}

const std::string Sistema = TPX_CARPETA_SISTEMA;
const std::string Binarios = TPX_CARPETA_BINARIOS;

// ---- The package, made once for the whole suite ----

class Paquete : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new CarpetaTemporal;
        const Corrida c = Ejecuto("cpack", {"--config", TPX_CONFIG_CPACK, "-B", Q(tmp_->Ruta() / "cpack")});
        if (c.Codigo != 0) {
            falla_ = "cpack terminó con " + std::to_string(c.Codigo) + ":\n" + c.Salida + c.Errores;
            return;
        }
        for (const auto& e : fs::directory_iterator(tmp_->Ruta() / "cpack"))
            if (e.path().extension() == ".deb") deb_ = e.path();
        if (deb_.empty()) {
            falla_ = "cpack no dejó ningún .deb:\n" + c.Salida;
            return;
        }
        const Corrida x = Ejecuto("dpkg-deb", {"-x", Q(deb_), Q(Raiz())});
        if (x.Codigo != 0) falla_ = "dpkg-deb -x: " + x.Errores;
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(falla_.empty()) << falla_; }

    static fs::path Raiz() { return tmp_->Ruta() / "raiz"; }  // the package unpacked
    static fs::path Tpx() { return Raiz() / "usr" / "bin" / "tpx"; }

    static inline CarpetaTemporal* tmp_ = nullptr;
    static inline fs::path deb_;
    static inline std::string falla_;
};

TEST_F(Paquete, CadaArchivoEnSuLugarDeDebian) {
    const Corrida c = Ejecuto("dpkg-deb", {"-c", Q(deb_)});
    ASSERT_EQ(c.Codigo, 0) << c.Errores;
    std::map<std::string, std::string> modos;  // path -> "-rwxr-xr-x root/root"
    for (const std::string& l : Lineas(c.Salida)) {
        std::istringstream s(l);
        std::string modo, dueno, tamano, fecha, hora, ruta;
        s >> modo >> dueno >> tamano >> fecha >> hora >> ruta;
        modos[ruta] = modo + " " + dueno;
        EXPECT_EQ(ruta.rfind("./usr/", 0), 0u) << "fuera de /usr: " << l;  // /var/lib/tpx is the scripts' work
        EXPECT_FALSE(Contiene(ruta, "/usr/local/")) << l;
    }
    const std::map<std::string, std::string> esperados{
        {"./usr/bin/tpx", "-rwxr-xr-x root/root"},
        {"./usr/share/tpx/SI404Tpx.json", "-rw-r--r-- root/root"},
        {"./usr/share/tpx/SI404Tpx-talon.json", "-rw-r--r-- root/root"},
        {"./usr/share/tpx/registro-servidor.sql", "-rw-r--r-- root/root"},
        {"./usr/share/applications/tpx.desktop", "-rw-r--r-- root/root"},
        {"./usr/share/icons/hicolor/scalable/apps/tpx.svg", "-rw-r--r-- root/root"},
        {"./usr/share/man/man1/tpx.1.gz", "-rw-r--r-- root/root"},
        {"./usr/share/doc/tpx/copyright", "-rw-r--r-- root/root"},
        {"./usr/share/doc/tpx/changelog.gz", "-rw-r--r-- root/root"},
    };
    for (const auto& [ruta, modo] : esperados) EXPECT_EQ(modos[ruta], modo) << ruta;
    EXPECT_EQ(LeoArchivo(Raiz() / "usr/share/tpx/SI404Tpx.json"),
              LeoArchivo(prueba::Fuentes() / "plantillas" / "SI404Tpx.json"));
    EXPECT_EQ(LeoArchivo(Raiz() / "usr/share/tpx/SI404Tpx-talon.json"),
              LeoArchivo(prueba::Fuentes() / "plantillas" / "SI404Tpx-talon.json"));
}

// Debian's own checker finds nothing to say: no error and no warning (copyright and changelog,
// a real maintainer address, description lines, the executable's hardening).
TEST_F(Paquete, LintianSinErroresNiAvisos) {
    const Corrida c = Ejecuto("lintian", {"--tag-display-limit", "0", Q(deb_)});
    ASSERT_NE(c.Codigo, -1) << "no se pudo correr lintian (paquete lintian): " << c.Errores;
    std::string hallados;
    for (const std::string& l : Lineas(c.Salida))
        if (l.rfind("E: ", 0) == 0 || l.rfind("W: ", 0) == 0) hallados += l + "\n";
    EXPECT_EQ(hallados, "") << c.Errores;
}

TEST_F(Paquete, CamposDeControlYDependencias) {
    const Corrida c = Ejecuto("dpkg-deb", {"-f", Q(deb_), "Package", "Version", "Depends", "Recommends"});
    ASSERT_EQ(c.Codigo, 0) << c.Errores;
    std::map<std::string, std::string> campos;
    for (const std::string& l : Lineas(c.Salida)) {
        const auto dos = l.find(": ");
        if (dos != std::string::npos) campos[l.substr(0, dos)] = l.substr(dos + 2);
    }
    EXPECT_EQ(campos["Package"], "tpx");
    EXPECT_EQ(campos["Version"], TPX_VERSION_ESPERADA);
    // Computed from the executable's libraries, and the few it cannot see.
    for (const char* d : {"libc6", "libqt6core6", "libqt6widgets6", "libqt6printsupport6", "libsqlite3-0", "libzint",
                          "libqpdf", "adduser", "qt6-qpa-plugins", "fonts-dejavu-core"})
        EXPECT_TRUE(Contiene(campos["Depends"], d)) << d << " falta en: " << campos["Depends"];
    EXPECT_TRUE(Contiene(campos["Recommends"], "qt6-translations-l10n")) << campos["Recommends"];
}

// The maintainer scripts run for real, with every command they call (getent, addgroup, mkdir,
// chown, chmod, rm, tpx) replaced by a stand-in that writes down its arguments.
TEST_F(Paquete, GuionesDelMantenedor) {
    const fs::path control = tmp_->Ruta() / "control";
    ASSERT_EQ(Ejecuto("dpkg-deb", {"-e", Q(deb_), Q(control)}).Codigo, 0);
    for (const char* guion : {"postinst", "postrm"}) {
        SCOPED_TRACE(guion);
        const fs::path g = control / guion;
        ASSERT_TRUE(fs::exists(g));
        EXPECT_EQ((fs::status(g).permissions() & fs::perms::owner_exec), fs::perms::owner_exec);
        EXPECT_EQ(LeoArchivo(g).rfind("#!/bin/sh\n", 0), 0u);
        const Corrida n = Ejecuto("sh", {"-n", Q(g)});
        EXPECT_EQ(n.Codigo, 0) << n.Errores;
    }
    if (fs::exists(Sistema)) GTEST_SKIP() << Sistema << " ya existe en esta máquina (paquete instalado)";

    const fs::path suplentes = tmp_->Ruta() / "suplentes";
    const fs::path registro = tmp_->Ruta() / "registro";
    fs::create_directories(suplentes);
    for (const char* orden : {"getent", "addgroup", "mkdir", "chown", "chmod", "rm", "tpx"}) {
        const fs::path s = suplentes / orden;
        std::string cuerpo = std::string("#!/bin/sh\necho \"") + orden + " $*\" >> \"$REGISTRO\"\n";
        if (std::string(orden) == "getent") cuerpo += "exit ${GRUPO_EXISTE:-2}\n";
        QFile f(Q(s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cuerpo.c_str());
        f.close();
        fs::permissions(s, fs::perms::owner_all);
    }
    // The database is made by the installed executable, named by its full path.
    std::string postinst = LeoArchivo(control / "postinst");
    const std::string llamada = "\"" + Binarios + "/tpx\" base crear";
    const auto donde = postinst.find(llamada);
    ASSERT_NE(donde, std::string::npos) << postinst;
    postinst.replace(donde, llamada.size(), "\"" + (suplentes / "tpx").string() + "\" base crear");
    {
        QFile f(Q(control / "postinst-suplentes"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(postinst.c_str());
    }
    auto corro = [&](const char* guion, const QString& argumento, const char* grupoExiste) {
        fs::remove(registro);
        const Corrida c = Ejecuto("/bin/sh", {Q(control / guion), argumento},
                                  {{"PATH", Q(suplentes) + ":/usr/bin:/bin"},
                                   {"REGISTRO", Q(registro)},
                                   {"GRUPO_EXISTE", grupoExiste}});
        return std::make_pair(c.Codigo, fs::exists(registro) ? LeoArchivo(registro) : std::string());
    };
    const std::string s = Sistema;
    const auto primera = corro("postinst-suplentes", "configure", "2");
    EXPECT_EQ(primera.first, 0);
    EXPECT_EQ(primera.second, "getent group tpx\n"
                              "addgroup --system --quiet tpx\n"
                              "mkdir -p " + s + "\n"
                              "chown root:tpx " + s + "\n"
                              "chmod 2775 " + s + "\n"
                              "tpx base crear --carpeta " + s + "\n"
                              "chown root:tpx " + s + "/Marbeq.db\n"
                              "chmod 664 " + s + "/Marbeq.db\n");
    const auto conGrupo = corro("postinst-suplentes", "configure", "0");
    EXPECT_EQ(conGrupo.first, 0);
    EXPECT_FALSE(Contiene(conGrupo.second, "addgroup")) << conGrupo.second;
    EXPECT_EQ(corro("postinst-suplentes", "abort-upgrade", "0"), std::make_pair(0, std::string()));
    EXPECT_EQ(corro("postinst-suplentes", "desconocido", "0").first, 1);

    // Removing keeps the folder (the database with its links and codes); only a purge deletes it.
    EXPECT_EQ(corro("postrm", "remove", "0"), std::make_pair(0, std::string()));
    EXPECT_EQ(corro("postrm", "upgrade", "0"), std::make_pair(0, std::string()));
    EXPECT_EQ(corro("postrm", "purge", "0"), std::make_pair(0, "rm -rf " + s + "\n"));
    EXPECT_EQ(corro("postrm", "desconocido", "0").first, 1);
}

TEST_F(Paquete, EntradaDeEscritorioEIcono) {
    const fs::path entrada = Raiz() / "usr/share/applications/tpx.desktop";
    const Corrida v = Ejecuto("desktop-file-validate", {Q(entrada)});
    EXPECT_EQ(v.Codigo, 0) << v.Salida << v.Errores;
    EXPECT_EQ(v.Salida + v.Errores, "");
    const std::string texto = LeoArchivo(entrada);
    for (const char* linea : {"Name=TPX Cupones\n", "Comment=Imprime el cupón de pago de una cuota de un plan de moratoria impositiva\n",
                              "Categories=Office;\n", "Exec=tpx\n", "Icon=tpx\n", "Terminal=false\n"})
        EXPECT_TRUE(Contiene(texto, linea)) << linea;

    // "Icon=tpx" finds the packaged icon: a well-formed SVG document.
    QFile icono(Q(Raiz() / "usr/share/icons/hicolor/scalable/apps/tpx.svg"));
    ASSERT_TRUE(icono.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&icono);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name().toString(), QString("svg"));
    EXPECT_FALSE(xml.attributes().value("viewBox").isEmpty());
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

TEST_F(Paquete, PaginaDeManual) {
    const fs::path pagina = Raiz() / "usr/share/man/man1/tpx.1.gz";
    const Corrida m = Ejecuto("man", {"--warnings", "-l", Q(pagina)}, {{"MANWIDTH", "80"}, {"LANG", "C.UTF-8"}});
    EXPECT_EQ(m.Codigo, 0);
    EXPECT_EQ(m.Errores, "");  // groff's warnings
    const std::string corrido = QString::fromStdString(m.Salida).simplified().toStdString();  // justified lines
    for (const char* parte : {"NOMBRE", "SINOPSIS", "tpx --version", "tpx base crear", Sistema.c_str(),
                              "/usr/share/tpx/SI404Tpx.json", "(adduser USUARIO tpx, y luego un nuevo inicio de sesión)"})
        EXPECT_TRUE(Contiene(corrido, parte)) << parte;
    const Corrida l = Ejecuto("lexgrog", {Q(pagina)});
    EXPECT_EQ(l.Codigo, 0) << l.Salida;
    EXPECT_TRUE(Contiene(l.Salida, "\"tpx - cupones de pago de las cuotas de los planes de moratoria\"")) << l.Salida;
}

// The packaged executable, unpacked elsewhere: not installed, so its folder is its own or the
// one named; the template comes from the package's data folder.
TEST_F(Paquete, EjecutableEmpaquetado) {
    const Corrida version = Ejecuto(Q(Tpx()), {"--version"});
    EXPECT_EQ(version.Codigo, 0);
    EXPECT_EQ(version.Salida, std::string("tpx ") + TPX_VERSION_ESPERADA + "\n");

    const fs::path base = tmp_->Ruta() / "base";
    const Corrida crear = Ejecuto(Q(Tpx()), {"base", "crear", "--carpeta", Q(base)});
    EXPECT_EQ(crear.Codigo, 0) << crear.Errores;
    EXPECT_TRUE(fs::is_regular_file(base / "Marbeq.db"));

    const fs::path demo = tmp_->Ruta() / "demo";
    const Corrida d = Ejecuto(Q(Tpx()), {"demo", "--carpeta", Q(demo)});
    ASSERT_EQ(d.Codigo, 0) << d.Errores;
    EXPECT_FALSE(fs::exists(demo / "SI404Tpx.json"));  // nothing beside the unpacked executable to copy
    const fs::path pdf = tmp_->Ruta() / "cupon.pdf";
    const QStringList cupon{"cupon", "--carpeta", Q(demo), "--ley", "4798", "--presentacion", "100101",
                            "--cuota", "1", "--pdf", Q(pdf)};
    const Corrida c = Ejecuto(Q(Tpx()), cupon);
    ASSERT_EQ(c.Codigo, 0) << c.Errores;
    EXPECT_EQ(LeoArchivo(pdf).rfind("%PDF-", 0), 0u);
    const Corrida texto = Ejecuto("pdftotext", {Q(pdf), "-"});
    EXPECT_TRUE(Contiene(texto.Salida, "Cupón de pago de cuota")) << texto.Salida;
    EXPECT_TRUE(Contiene(texto.Salida, "Ley 4798")) << texto.Salida;

    // Without the packaged template the message names each place looked in.
    const fs::path plantilla = Raiz() / "usr/share/tpx/SI404Tpx.json";
    fs::rename(plantilla, tmp_->Ruta() / "apartada.json");
    const Corrida sin = Ejecuto(Q(Tpx()), cupon);
    fs::rename(tmp_->Ruta() / "apartada.json", plantilla);
    EXPECT_EQ(sin.Codigo, 3);
    EXPECT_EQ(sin.Errores, "No se encuentra la plantilla SI404Tpx.json; se buscó en " +
                               (demo / "SI404Tpx.json").string() + ", " +
                               (Raiz() / "usr/bin/SI404Tpx.json").string() + ", " + plantilla.string() + ".\n");
}

// ---- The installed program's folder and the template lookup ----

TEST(CarpetaPrograma, InstaladoSoloEnLaCarpetaDeInstalacion) {
    CarpetaTemporal tmp;
    EXPECT_FALSE(tpx::EjecutableInstalado(tmp.Ruta()));
    EXPECT_EQ(tpx::CarpetaProgramaPorOmision(tmp.Ruta()), tmp.Ruta());
    const fs::path compilado = prueba::BinarioTpx().parent_path();  // a build folder
    EXPECT_FALSE(tpx::EjecutableInstalado(compilado));
    EXPECT_EQ(tpx::CarpetaProgramaPorOmision(compilado), compilado);
    if (!fs::is_directory(Binarios)) GTEST_SKIP() << Binarios << " no existe en esta máquina";
    // The same folder however it is spelled: through "." or a link.
    fs::create_directory_symlink(Binarios, tmp.Ruta() / "enlace");
    for (const fs::path& p : {fs::path(Binarios), fs::path(Binarios) / ".", tmp.Ruta() / "enlace"}) {
        EXPECT_TRUE(tpx::EjecutableInstalado(p)) << p;
        EXPECT_EQ(tpx::CarpetaProgramaPorOmision(p), fs::path(Sistema)) << p;
    }
}

TEST(Plantilla, BuscaEnOrdenYNombraCadaLugar) {
    CarpetaTemporal tmp;
    const fs::path ejecutable = tpx::CarpetaEjecutable();
    tpx::EntornoPrograma programa;
    programa.CarpetaPrograma = tmp.Ruta();
    const std::vector<fs::path> lugares{tmp.Ruta() / "SI404Tpx.json", ejecutable / "SI404Tpx.json",
                                        ejecutable.parent_path() / "share" / "tpx" / "SI404Tpx.json"};
    EXPECT_EQ(programa.LugaresPlantilla(), lugares);
    bool encontrada = false;
    for (const auto& l : lugares) encontrada = encontrada || fs::exists(l);
    if (!encontrada) {
        try {
            programa.ArchivoPlantilla();
            ADD_FAILURE() << "sin plantilla en ningún lugar, y no avisó";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "No se encuentra la plantilla SI404Tpx.json; se buscó en " +
                                                 lugares[0].string() + ", " + lugares[1].string() + ", " +
                                                 lugares[2].string() + ".");
        }
    }
    // The program folder's own comes first, even when it is not a plain file: the loader tells
    // what is wrong with it rather than another template being used behind the operator's back.
    fs::create_directory(tmp.Ruta() / "SI404Tpx.json");
    EXPECT_EQ(programa.ArchivoPlantilla(), lugares[0]);
    // The program's folder being the executable's (a build folder): that place is named once.
    programa.CarpetaPrograma = ejecutable;
    EXPECT_EQ(programa.LugaresPlantilla(), (std::vector<fs::path>{lugares[1], lugares[2]}));
}

// ---- Qt's own texts in Spanish ----

TEST(TraduccionesQt, DialogosYBotonesEnCastellano) {
    ASSERT_TRUE(tpx::CargoTraduccionesQt());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancelar"));
    QMessageBox caja;
    caja.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(caja.button(QMessageBox::Yes)->text(), QString("&Sí"));
    EXPECT_EQ(caja.button(QMessageBox::No)->text(), QString("&No"));
    EXPECT_EQ(caja.button(QMessageBox::Cancel)->text(), QString("Cancelar"));
    // The preview's toolbar: every tooltip Qt translates.
    QPrintPreviewDialog vista;
    QStringList consejos;
    for (QAction* a : vista.findChildren<QAction*>())
        if (!a->toolTip().isEmpty()) consejos << a->toolTip();
    EXPECT_TRUE(consejos.contains("Página siguiente")) << consejos.join(" | ").toStdString();
    EXPECT_TRUE(consejos.contains("Imprimir")) << consejos.join(" | ").toStdString();
    EXPECT_FALSE(consejos.contains("Next page")) << consejos.join(" | ").toStdString();
}

}  // namespace
