// `tpx cupon` over damaged copies of the demo moratorium files: every damage stops the coupon
// with a message naming the file (exit 3), never a coupon with wrong amounts (exit 0) nor a
// refusal of the request (exit 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

namespace {

namespace fs = std::filesystem;

// The layout of a dBASE file read from its own header, to damage it where it matters.
struct Disposicion {
    std::size_t Cabecera = 0, Registro = 0, Registros = 0;
    struct Campo {
        std::string Nombre;
        // Descriptor is an offset in the file, Desplazamiento an offset inside a record, Largo a
        // width in bytes.
        std::size_t Descriptor, Desplazamiento, Largo;
    };
    std::vector<Campo> Campos;

    // Expects the bytes of an intact file: the field list must end in its 0x0D mark. What it reads
    // is copied, so the object stays valid after the bytes are damaged.
    explicit Disposicion(const std::string& b) {
        // Through unsigned char, a byte such as 0xE1 counts as 225 also where char is signed.
        auto u = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(b[i])); };
        // The header's numbers have their low byte first: 0x21 0x01 is 33 + 256 = 289.
        Registros = u(4) | u(5) << 8 | u(6) << 16 | u(7) << 24;
        Cabecera = u(8) | u(9) << 8;
        Registro = u(10) | u(11) << 8;
        // Byte 0 of a record is its deletion mark, so fields start at 1. Widths of 8 and 3 give
        // offsets 1 and 9, in a record of 12 bytes.
        std::size_t desplazamiento = 1;
        for (std::size_t d = 32; b[d] != '\x0D'; d += 32) {
            // The name is padded with zero bytes in its descriptor, and reading it as a C string
            // drops them; the width is the byte at 16.
            Campos.push_back({std::string(b.c_str() + d), d, desplazamiento, u(d + 16)});
            desplazamiento += u(d + 16);
        }
    }
    const Campo& DeNombre(const std::string& n) const {
        for (const auto& c : Campos)
            if (c.Nombre == n) return c;
        // A misspelt column stops the test, rather than leaving a file undamaged.
        throw std::runtime_error("sin campo " + n);
    }
    // Offset of field `campo` in the first record whose plan number (`clave`) is `presentacion`.
    std::size_t EnPlan(const std::string& b, const std::string& clave, const std::string& campo,
                       const std::string& presentacion) const {
        const Campo& p = DeNombre(clave);
        for (std::size_t r = 0; r < Registros; ++r) {
            const std::size_t inicio = Cabecera + r * Registro;
            if (b[inicio] == '*') continue;  // deleted: never read
            // This clave is the text of the cell and hides the parameter, whose column is already
            // held in p.
            std::string clave = b.substr(inicio + p.Desplazamiento, p.Largo);
            // Numbers are padded on the left: "  100101" becomes "100101". A blank cell is emptied
            // whole and matches no plan.
            clave.erase(0, clave.find_first_not_of(' '));
            // The offset counts from the start of the file, ready for a replace on the same bytes.
            if (clave == presentacion) return inicio + DeNombre(campo).Desplazamiento;
        }
        throw std::runtime_error("sin registro de " + presentacion);
    }
};

// Low byte first, as the header keeps it: 290 is written as 0x22 0x01. The value must fit in 16
// bits.
void Escribo16(std::string& b, std::size_t i, std::size_t v) {
    b[i] = static_cast<char>(v & 0xFF);
    b[i + 1] = static_cast<char>(v >> 8);
}

// One way to damage one table: Aplico changes the file's bytes in place, using the layout read
// before the damage, and Fragmento is text the error must contain.
struct Danio {
    const char* Nombre;
    tpx::TablaLey Tabla;  // the file damaged
    std::function<void(std::string&, const Disposicion&)> Aplico;
    std::string Fragmento;
};

// Pads to the exact width of the field, so that replacing a cell moves no later byte: width 14 and
// "+-1" give eleven blanks and the text. The text must not be longer than the width, because the
// subtraction is unsigned.
std::string Numero(std::size_t ancho, const std::string& texto) { return std::string(ancho - texto.size(), ' ') + texto; }

// The damaged files of each law: its own prefix and its files' column names.
class ArchivosDanados : public ::testing::TestWithParam<int> {
protected:
    const tpx::PerfilLey& Perfil() const { return prueba::Perfil(GetParam()); }
    std::string Ley() const { return std::to_string(GetParam()); }
    std::string Sistema() const { return "Ley" + Ley(); }
    // The name the law's file gives the column the program reads as `codigo`.
    std::string Col(tpx::TablaLey tabla, const char* codigo) const { return Perfil().Columna(tabla, codigo); }
    // Perfil gives the table's name with the law's own prefix; the folder may be the demo's or a
    // copy of it.
    fs::path Archivo(const fs::path& sistema, tpx::TablaLey tabla) const {
        return sistema / "Datos" / (Perfil().Tabla(tabla) + ".dbf");
    }
};

// The demo is written once, and each damage goes to a fresh copy that is then linked and asked for
// the same coupon. A case therefore never sees the damage of another.
TEST_P(ArchivosDanados, NingunDanioDaUnCupon) {
    using tpx::TablaLey;
    prueba::CarpetaTemporal tmp;
    const fs::path programa = tmp.Ruta() / "programa";
    ASSERT_EQ(prueba::EjecutoTpx({"demo", "--carpeta", programa.string()}).Codigo, 0);
    const fs::path original = programa / Sistema();
    // The plan must have live records in the detail and plans tables, since the damages to single
    // cells look for it there and throw when it is missing.
    const std::string plan = std::to_string(tpx::Demo::PresFinanciada);
    // Names as the law's own file spells them: they find the bytes to damage, and some expected
    // messages quote them.
    const std::string impuesto = Col(TablaLey::Det, "NIMPUESDEC"), presDet = Col(TablaLey::Det, "NPRESEN"),
                      presPres = Col(TablaLey::Pres, "NPRESEN"), pago = Col(TablaLey::Pres, "NCODPAGO"),
                      tributo = Col(TablaLey::Trib, "CCODTRIBU"), linea = Col(TablaLey::Trib, "NLINEADISC");

    const std::vector<Danio> danios{
        {"detalle cortado a su cabecera", TablaLey::Det, [](std::string& b, const Disposicion& d) { b.resize(d.Cabecera); },
         "está incompleto"},
        {"detalle cortado a la mitad", TablaLey::Det,
         [](std::string& b, const Disposicion& d) { b.resize(d.Cabecera + d.Registros / 2 * d.Registro); },
         "fue cortado o se está escribiendo"},
        {"largo de registro doble", TablaLey::Det, [](std::string& b, const Disposicion& d) { Escribo16(b, 10, 2 * d.Registro); },
         "los campos ocupan"},
        {"cabecera 32 bytes más larga", TablaLey::Det,
         [](std::string& b, const Disposicion& d) { Escribo16(b, 8, d.Cabecera + 32); }, "la lista de campos termina"},
        {"primer campo de largo 1", TablaLey::Det,
         [](std::string& b, const Disposicion& d) { b[d.Campos[0].Descriptor + 16] = 1; }, "los campos ocupan"},
        {"registros en ceros", TablaLey::Det,
         [](std::string& b, const Disposicion& d) {
             // The fill takes in the deletion marks too: 0x00 is neither the blank of a live
             // record nor the asterisk of a deleted one. The header and the file's length stay as
             // they were.
             std::fill(b.begin() + static_cast<long>(d.Cabecera), b.begin() + static_cast<long>(d.Cabecera + d.Registros * d.Registro), '\0');
         },
         "empieza con el byte 0x00"},
        {"impuestos con cabecera un byte más larga", TablaLey::Trib,
         [](std::string& b, const Disposicion& d) { Escribo16(b, 8, d.Cabecera + 1); }, "la lista de campos termina"},
        {"importe de tipo desconocido", TablaLey::Det,
         [&](std::string& b, const Disposicion& d) { b[d.DeNombre(impuesto).Descriptor + 11] = 'I'; },
         "tiene el campo " + impuesto + " de tipo I"},
        {"importe con dos signos", TablaLey::Det,
         [&](std::string& b, const Disposicion& d) {
             const auto& c = d.DeNombre(impuesto);
             // Only one cell of the plan's first live record changes; the sizes still agree, so
             // the error has to come from reading the number.
             b.replace(d.EnPlan(b, presDet, impuesto, plan), c.Largo, Numero(c.Largo, "+-1"));
         },
         "número mal formado \"+-1\""},
        {"importe con exponente", TablaLey::Det,
         [&](std::string& b, const Disposicion& d) {
             const auto& c = d.DeNombre(impuesto);
             // C's strtod would take this text as 100000, so a reader that leans on it would give
             // an amount instead of an error.
             b.replace(d.EnPlan(b, presDet, impuesto, plan), c.Largo, Numero(c.Largo, "1e5"));
         },
         "número mal formado \"1e5\""},
        // A key column of another type would match no row and leave the plan's taxes out.
        {"clave del detalle como memo", TablaLey::Det,
         [&](std::string& b, const Disposicion& d) { b[d.DeNombre(presDet).Descriptor + 11] = 'M'; },
         "tiene el campo " + presDet + " de tipo M, y este programa lo lee como número"},
        {"clave de impuestos como número", TablaLey::Trib,
         [&](std::string& b, const Disposicion& d) { b[d.DeNombre(tributo).Descriptor + 11] = 'N'; },
         "tiene el campo " + tributo + " de tipo N, y este programa lo lee como texto"},
        // Records the header stopped counting, at rest: never read as a shorter table.
        {"cuenta de registros en cero", TablaLey::Det, [](std::string& b, const Disposicion&) { b.replace(4, 4, std::string(4, '\0')); },
         "registros más de los 0 que declara su cabecera"},
        {"falta un campo", TablaLey::Trib,
         [&](std::string& b, const Disposicion& d) { b.replace(d.DeNombre(linea).Descriptor, 10, "NLINEAXXXX"); },
         Perfil().Tabla(TablaLey::Trib) + ".dbf no tiene el campo " + linea + "."},
        // Damage in the files of the checks is a failure, never "Presentación inexistente.".
        {"presentaciones cortadas", TablaLey::Pres, [](std::string& b, const Disposicion& d) { b.resize(d.Cabecera + 10); },
         "está incompleto"},
        {"modalidad de pago ilegible", TablaLey::Pres,
         [&](std::string& b, const Disposicion& d) {
             const auto& c = d.DeNombre(pago);
             // The header and the lengths stay valid, so the fault shows only when this plan's
             // payment code is read.
             b.replace(d.EnPlan(b, presPres, pago, plan), c.Largo, Numero(c.Largo, "x"));
         },
         "número mal formado \"x\""},
        {"cuotas desalineadas", TablaLey::Cuo, [](std::string& b, const Disposicion& d) { Escribo16(b, 8, d.Cabecera + 1); },
         "la lista de campos termina"},
    };
    int caso = 0;
    for (const auto& danio : danios) {
        const fs::path copia = tmp.Ruta() / ("caso" + std::to_string(++caso));
        fs::copy(original, copia, fs::copy_options::recursive);
        const fs::path archivo = Archivo(copia, danio.Tabla);
        std::string bytes = prueba::LeoArchivo(archivo);
        // The layout is built from the intact bytes before Aplico runs.
        danio.Aplico(bytes, Disposicion(bytes));
        {
            // The block closes the stream before the file's time is set back; a later flush would
            // make the file look freshly written.
            std::ofstream f(archivo, std::ios::binary | std::ios::trunc);
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        // Damage found at rest: nobody is writing the file.
        const auto hace = fs::last_write_time(archivo) - std::chrono::minutes(1);
        fs::last_write_time(archivo, hace);
        auto v = prueba::EjecutoTpx({"vincular", "--carpeta", programa.string(), "--ley", Ley(), "--ubicacion", copia.string()});
        // Linking has to accept the damaged folder. If it failed, the database could still point
        // to the previous copy, so the whole test stops here.
        ASSERT_EQ(v.Codigo, 0) << danio.Nombre << ": " << v.Errores;
        auto s = prueba::EjecutoTpx({"cupon", "--carpeta", programa.string(), "--ley", Ley(), "--presentacion", plan,
                                     "--cuota", "1", "--json"});
        EXPECT_EQ(s.Codigo, 3) << danio.Nombre << ": " << s.Estandar << s.Errores;
        // The full path includes the folder of this case, so a message about an earlier copy does
        // not pass.
        EXPECT_NE(s.Errores.find(archivo.string()), std::string::npos) << danio.Nombre << ": " << s.Errores;
        EXPECT_NE(s.Errores.find(danio.Fragmento), std::string::npos) << danio.Nombre << ": " << s.Errores;
    }
    // The same steps over an undamaged copy give the coupon.
    const fs::path sana = tmp.Ruta() / "sana";
    // This is the control: it shows that the exits with 3 come from the damage and not from the
    // steps, and that the same database gives a coupon after being linked to damaged folders.
    fs::copy(original, sana, fs::copy_options::recursive);
    ASSERT_EQ(prueba::EjecutoTpx({"vincular", "--carpeta", programa.string(), "--ley", Ley(), "--ubicacion", sana.string()}).Codigo, 0);
    auto s = prueba::EjecutoTpx({"cupon", "--carpeta", programa.string(), "--ley", Ley(), "--presentacion", plan,
                                 "--cuota", "1", "--json"});
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
}

// The record number (from 1) of the first live record whose fields hold the given values.
std::size_t RegistroCon(const std::string& b, const Disposicion& d,
                        const std::vector<std::pair<std::string, std::string>>& valores) {
    // Deleted records are skipped but still counted: if the first is deleted, the next live one is
    // number 2.
    for (std::size_t r = 0; r < d.Registros; ++r) {
        const std::size_t inicio = d.Cabecera + r * d.Registro;
        if (b[inicio] == '*') continue;
        bool todos = true;
        for (const auto& [campo, valor] : valores) {
            const auto& c = d.DeNombre(campo);
            std::string v = b.substr(inicio + c.Desplazamiento, c.Largo);
            // Trimming both ends lets one comparison serve numbers, padded on the left, and texts,
            // padded on the right. A blank cell becomes an empty string.
            v.erase(0, v.find_first_not_of(' '));
            v.erase(v.find_last_not_of(' ') + 1);
            todos = todos && v == valor;
        }
        if (todos) return r + 1;
    }
    throw std::runtime_error("sin registro");
}

// A plan or an installment that appears twice in its file (a record whose key was changed by
// hand): the coupon is refused with both records named, whichever the statement meets first,
// never a coupon from one of them.
class ClavesRepetidas : public ArchivosDanados {};

// In each case the key of one record is overwritten with that of another, in a fresh copy of the
// demo, and the coupon of the repeated key is asked for.
TEST_P(ClavesRepetidas, NingunCuponYSeNombranAmbosRegistros) {
    prueba::CarpetaTemporal tmp;
    const fs::path programa = tmp.Ruta() / "programa";
    ASSERT_EQ(prueba::EjecutoTpx({"demo", "--carpeta", programa.string()}).Codigo, 0);
    struct Caso {
        const char* Nombre;
        tpx::TablaLey Tabla;
        // Fields named as the program reads them; the law's file may name them otherwise.
        std::vector<std::pair<std::string, std::string>> Original, Cambiado;  // the record kept, the one changed
        std::string Campo, Nuevo;                                           // the changed field and its new value
        std::string Presentacion, Cuota, Que;
    };
    // In the first case installment 2 of plan 100101 becomes a second installment 1; in the
    // second, plan 100102 becomes a second 100113.
    const Caso casos[] = {
        {"cuota renumerada", tpx::TablaLey::Cuo, {{"NPRESEN", "100101"}, {"NCUOTA", "1"}}, {{"NPRESEN", "100101"}, {"NCUOTA", "2"}},
         "NCUOTA", "1", "100101", "1", "La cuota 1 de la presentación 100101"},
        // The other record is not financed: the refusal must not depend on which comes first.
        {"plan renumerado", tpx::TablaLey::Pres, {{"NPRESEN", "100113"}}, {{"NPRESEN", "100102"}}, "NPRESEN", "100113", "100113",
         "1", "La presentación 100113"},
    };
    int n = 0;
    for (const Caso& c : casos) {
        const fs::path copia = tmp.Ruta() / ("caso" + std::to_string(++n));
        fs::copy(programa / Sistema(), copia, fs::copy_options::recursive);
        const fs::path archivo = Archivo(copia, c.Tabla);
        std::string bytes = prueba::LeoArchivo(archivo);
        const Disposicion d(bytes);
        // Takes its list by value, so the names are translated in a copy and the case keeps those
        // the program uses.
        auto delArchivo = [&](std::vector<std::pair<std::string, std::string>> valores) {
            for (auto& [campo, valor] : valores) campo = Perfil().Columna(c.Tabla, campo);
            return valores;
        };
        // Both records are looked up before the change; afterwards they share the key and a search
        // would stop at the first.
        const std::size_t kept = RegistroCon(bytes, d, delArchivo(c.Original)),
                          cambiado = RegistroCon(bytes, d, delArchivo(c.Cambiado));
        const auto& campo = d.DeNombre(Perfil().Columna(c.Tabla, c.Campo));
        // Record numbers start at 1, hence the subtraction. With a header of 129 bytes, records of
        // 20 and a field at 9, record 2 has it at 129 + 20 + 9 = 158.
        bytes.replace(d.Cabecera + (cambiado - 1) * d.Registro + campo.Desplazamiento, campo.Largo,
                      Numero(campo.Largo, c.Nuevo));
        {
            std::ofstream f(archivo, std::ios::binary | std::ios::trunc);
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        auto v = prueba::EjecutoTpx({"vincular", "--carpeta", programa.string(), "--ley", Ley(), "--ubicacion", copia.string()});
        ASSERT_EQ(v.Codigo, 0) << c.Nombre << ": " << v.Errores;
        const auto s = prueba::EjecutoTpx({"cupon", "--carpeta", programa.string(), "--ley", Ley(), "--presentacion",
                                           c.Presentacion, "--cuota", c.Cuota, "--json"});
        EXPECT_EQ(s.Codigo, 3) << c.Nombre << ": " << s.Estandar << s.Errores;
        // Even with --json, a refusal prints nothing on the standard output.
        EXPECT_EQ(s.Estandar, "") << c.Nombre;
        // The message names the lower record first, whichever of the two was changed.
        const auto [primero, segundo] = std::minmax(kept, cambiado);
        // The whole text is compared, final line break included, so any change of wording in the
        // program must be made here too.
        EXPECT_EQ(s.Errores, c.Que + " figura dos veces en el archivo " + archivo.string() + " (registros " +
                                 std::to_string(primero) + " y " + std::to_string(segundo) +
                                 "): no se arma el cupón, porque no se sabe cuál de ellos vale.\n")
            << c.Nombre;
    }
}

INSTANTIATE_TEST_SUITE_P(Leyes, ArchivosDanados, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);
// The derived fixture is a suite of its own: it needs its own list of laws, and does not run the
// tests of ArchivosDanados again.
INSTANTIATE_TEST_SUITE_P(Leyes, ClavesRepetidas, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);

}  // namespace
