/*
 * Checks a command line against two tables, Opciones() for the options and Ordenes() for the
 * commands, and builds the usage text from the same tables. Leo hands argv to LeoEn, which first
 * reads the arguments one by one, looking up each option and checking its value's form, and then
 * judges the result as a whole: words, options foreign to the command, missing ones, and pairs
 * that contradict each other. The first mistake stops the reading with an ErrorUso, to which Leo
 * adds the command read so far. Both are built once and stay constant, so pointers into them hold.
 */
#include "consola/LineaComandos.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "common/Error.h"
#include "common/Nombres.h"
#include "ley/PerfilLey.h"

namespace tpx {
namespace {

// How a value is checked when the line is read.
enum class FormaValor { Libre, Lista, Presentacion, Cuota, LimiteCuota, Fecha, Rango };

struct Opcion {
    std::string_view Nombre;
    std::string Valor;  // what the value is, in the usage text; empty for a flag
    FormaValor Forma = FormaValor::Libre;
    std::vector<std::string> Valores = {};  // the allowed values of a list, in the order the usage tells them
};

// An option whose value is one of a list, declared once: the usage text and the check come from it.
Opcion OpcionDeLista(std::string_view nombre, std::vector<std::string> valores) {
    std::string uso;
    for (const auto& v : valores) uso += (uso.empty() ? "" : "|") + v;
    // The usage text must be complete before this line, because the list is moved away here.
    return {nombre, uso, FormaValor::Lista, std::move(valores)};
}

// The allowed values of --ley come from the profiles themselves, so a law added to Leyes() is
// accepted and shown in the usage with no change here.
std::vector<std::string> NumerosDeLeyes() {
    std::vector<std::string> numeros;
    for (const PerfilLey* p : PerfilLey::Leyes()) numeros.push_back(std::to_string(p->NumeroLey));
    return numeros;
}

// "a, b o c".
std::string EnPalabras(const std::vector<std::string>& valores) {
    std::string t;
    // The first value gets no separator, the last gets " o " and those between get a comma:
    // "ambos, contribuyente o agencia", or "1 o 3" for two. The test for the first comes before
    // the test for the last, so a single value stands alone.
    for (std::size_t i = 0; i < valores.size(); ++i)
        t += (i == 0 ? "" : i + 1 == valores.size() ? " o " : ", ") + valores[i];
    return t;
}

const std::vector<Opcion>& Opciones() {
    // An entry without a form is Libre: its value is checked for being present and not empty, and
    // for nothing else. An entry with an empty second field is a flag, and LeoEn refuses a value
    // for it.
    static const std::vector<Opcion> lista{
        {"carpeta", "DIR"},
        {"imprimir-en", "CARPETA"},
        OpcionDeLista("ley", NumerosDeLeyes()),
        {"presentacion", "N", FormaValor::Presentacion},
        {"cuota", "N", FormaValor::Cuota},
        {"ubicacion", "CARPETA"},
        {"json", ""},
        {"pdf", "ARCHIVO"},
        {"imprimir", ""},
        {"desde-cuota", "A", FormaValor::LimiteCuota},
        {"hasta-cuota", "B", FormaValor::LimiteCuota},
        OpcionDeLista("ejemplares", {"ambos", "contribuyente", "agencia"}),
        OpcionDeLista("por-hoja", {"1", "3"}),
        {"vencen-desde", "AAAA-MM-DD", FormaValor::Fecha},
        {"vencen-hasta", "AAAA-MM-DD", FormaValor::Fecha},
        {"salida", "CARPETA"},
        {"presentaciones", "DESDE-HASTA", FormaValor::Rango},
        {"desde", "AAAA-MM-DD", FormaValor::Fecha},
        {"hasta", "AAAA-MM-DD", FormaValor::Fecha},
        {"csv", "ARCHIVO"},
        {"usuario", "NOMBRE"},
        {"maquina", "NOMBRE"},
        {"linea", "DIGITOS"},
        {"bloque", "TEXTO"},
        {"imagen", "ARCHIVO"},
        {"ayuda", ""},
        {"version", ""},
    };
    return lista;
}

const Opcion* BuscoOpcion(std::string_view nombre) {
    for (const auto& o : Opciones())
        if (o.Nombre == nombre) return &o;
    return nullptr;
}

// One row of the command table. Its views point at string literals, so nothing here owns text.
// Every option named in Obligatorias, Optativas or UnaDe must also stand in Opciones(), because
// UsoOrden and LeoEn use the result of BuscoOpcion without a null check.
struct DeclaracionOrden {
    std::string_view Nombre;
    std::vector<std::string_view> Fijas;  // words that must follow the command
    std::string_view Libre;               // an optional word after them ("ARCHIVO"), or none
    std::vector<std::string_view> Obligatorias;
    std::vector<std::string_view> Optativas;
    std::string_view Ayuda;
    // The command's actions: its first word is one of them, the free word follows it.
    std::vector<std::string_view> Acciones = {};
    std::vector<std::string_view> UnaDe = {};  // options of which exactly one is given
};

const std::vector<DeclaracionOrden>& Ordenes() {
    // The row with the empty name is needed even though nobody types it: when the line has no
    // command word, LeoEn looks up "" and dereferences what it finds.
    static const std::vector<DeclaracionOrden> lista{
        {"", {}, "", {}, {"carpeta", "imprimir-en"},
         "abre el programa (con --imprimir-en, cada impresión es un PDF en CARPETA)"},
        {"base", {"crear"}, "", {}, {"carpeta"}, "crea una base local vacía (Marbeq.db)"},
        {"demo", {}, "", {}, {"carpeta"}, "crea datos de demostración y vincula ambas leyes"},
        {"vincular", {}, "", {"ley", "ubicacion"}, {"carpeta"}, "vincula la ley a la carpeta de su sistema de moratoria"},
        {"cupon", {}, "", {"ley", "presentacion", "cuota"}, {"json", "pdf", "imprimir", "carpeta", "imprimir-en"},
         "el cupón de una cuota: sus valores (JSON), un PDF o la impresión de sus dos ejemplares"},
        {"talonario", {}, "", {"ley", "presentacion"},
         {"desde-cuota", "hasta-cuota", "ejemplares", "por-hoja", "pdf", "imprimir", "carpeta", "imprimir-en"},
         "todas las cuotas de un plan (o las del rango) en un PDF o en un trabajo de impresión; "
         "las cuotas rechazadas se listan y se saltan (salida 2)"},
        {"lote", {}, "", {"ley", "vencen-desde", "vencen-hasta", "salida"},
         {"presentaciones", "por-hoja", "ejemplares", "carpeta"},
         "las cuotas que vencen en el período de cada plan financiado: un PDF por plan "
         "(<ley>-<presentación>.pdf) y resumen.csv de todas las corridas en la carpeta; una nueva corrida "
         "conserva sólo los PDF que el mismo pedido hizo con los mismos datos y siguen intactos"},
        {"historial", {}, "", {}, {"ley", "presentacion", "desde", "hasta", "usuario", "maquina", "csv", "carpeta"},
         "los ejemplares que salieron (impresora y trabajo, o archivo), los más nuevos primero; --usuario y "
         "--maquina toman parte del nombre; con --csv, todos en un archivo CSV"},
        {"plantilla", {"verificar"}, "ARCHIVO", {}, {"carpeta"},
         "verifica que la plantilla imprime códigos legibles"},
        {"registro", {}, "CONEXION", {}, {"carpeta"},
         "el registro de ejemplares de la oficina: \"servidor CONEXION\" lo lleva a un servidor PostgreSQL "
         "(cadena de conexión de libpq, o service=NOMBRE, sin contraseña), \"estado\" dice cuál se usa, si el "
         "servidor responde y cuántos ejemplares esperan, \"enviar\" envía los que esperan, \"local\" vuelve a la "
         "base local",
         {"servidor", "estado", "enviar", "local"}},
        {"verificar", {}, "", {}, {"json", "carpeta"},
         "un cupón presentado, por su línea de pago, su bloque PDF417 o una imagen o PDF de él: si figura "
         "en el registro y si sigue valiendo con los archivos de hoy (salida 0), o qué cambió (1); 4 si no "
         "figura en el registro, 2 si no es un cupón",
         {}, {"linea", "bloque", "imagen"}},
    };
    return lista;
}

const DeclaracionOrden* BuscoOrden(std::string_view nombre) {
    for (const auto& o : Ordenes())
        if (o.Nombre == nombre) return &o;
    return nullptr;
}

// What the operator typed is quoted in messages through here, cut at 60 bytes, so a long or odd
// argument still leaves a readable line.
std::string Mostrado(std::string_view texto) { return TextoVisible(std::string(texto), 60); }

bool SoloDigitos(const std::string& t) {
    // Empty text is refused too, so the conversions that follow a successful check have at least
    // one digit and no sign or space to deal with.
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
}

bool FechaValida(const std::string& t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    const std::string a = t.substr(0, 4), m = t.substr(5, 2), d = t.substr(8, 2);
    if (!SoloDigitos(a) || !SoloDigitos(m) || !SoloDigitos(d)) return false;
    // The parts have four and two digits at most, so stoi cannot overflow.
    const int anio = std::stoi(a), mes = std::stoi(m), dia = std::stoi(d);
    if (anio < 1 || mes < 1 || mes > 12 || dia < 1) return false;
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 are leap years and 1900 is not. For 2024-02-29 the limit below becomes 28 + 1
    // = 29 and the date passes; in 2023 it stays 28.
    const bool bisiesto = (anio % 4 == 0 && anio % 100 != 0) || anio % 400 == 0;
    return dia <= dias[mes - 1] + (mes == 2 && bisiesto ? 1 : 0);
}

// The value's form, checked as it is read: a mistake here is the operator's, told before
// anything is opened.
void VerificoForma(const Opcion& o, const std::string& valor) {
    const std::string nombre = "--" + std::string(o.Nombre);
    auto digitos = [&](std::size_t maximo, const char* que) {
        // The limit counts characters, not magnitude: with a maximum of 3, "007" passes and "0007"
        // does not. It also keeps the later stoll calls far from overflow.
        if (!SoloDigitos(valor) || valor.size() > maximo)
            throw ErrorUso("La opción " + nombre + " debe ser un número de " + que + " de 1 a " +
                           std::to_string(maximo) + " dígitos, sin signos ni espacios (se recibió \"" +
                           Mostrado(valor) + "\").");
    };
    switch (o.Forma) {
        case FormaValor::Libre: return;
        case FormaValor::Lista:
            if (std::find(o.Valores.begin(), o.Valores.end(), valor) == o.Valores.end())
                throw ErrorUso("La opción " + nombre + " debe ser " + EnPalabras(o.Valores) + " (se recibió \"" +
                               Mostrado(valor) + "\").");
            return;
        case FormaValor::Presentacion: return digitos(6, "presentación");
        case FormaValor::Cuota: return digitos(3, "cuota");
        case FormaValor::LimiteCuota:
            digitos(3, "cuota");
            // A bound of 0 would leave the range open: no installment is numbered 0.
            if (std::stoll(valor) == 0)
                throw ErrorUso("La opción " + nombre + " debe ser una cuota mayor que 0 (se recibió \"" +
                               Mostrado(valor) + "\").");
            return;
        case FormaValor::Fecha:
            if (!FechaValida(valor))
                throw ErrorUso("La opción " + nombre + " debe ser una fecha AAAA-MM-DD (se recibió \"" +
                               Mostrado(valor) + "\").");
            return;
        case FormaValor::Rango: {
            const auto guion = valor.find('-');
            // The order of the tests matters: the dash is found first, then both sides are shown
            // to be digits of limited length, and only then does stoll run. "10-20" splits at 2
            // and leaves 5 - 2 - 1 = 2 digits on the right. In "10-20-30" the right side is
            // "20-30", which is not all digits. As the first number is not the larger, testing it
            // alone for 0 below covers both.
            const bool bien = guion != std::string::npos && SoloDigitos(valor.substr(0, guion)) &&
                              SoloDigitos(valor.substr(guion + 1)) && guion <= 6 && valor.size() - guion - 1 <= 6 &&
                              std::stoll(valor.substr(0, guion)) <= std::stoll(valor.substr(guion + 1));
            if (!bien)
                throw ErrorUso("La opción " + nombre +
                               " debe ser DESDE-HASTA, dos presentaciones de hasta 6 dígitos, la primera no mayor "
                               "(se recibió \"" + Mostrado(valor) + "\").");
            // A bound of 0 would leave the range open: no plan is numbered 0.
            if (std::stoll(valor.substr(0, guion)) == 0)
                throw ErrorUso("La opción " + nombre + " debe empezar en una presentación mayor que 0 (se recibió \"" +
                               Mostrado(valor) + "\").");
            return;
        }
    }
}

// Builds the usage line in the order the words are typed, with optional parts in brackets. For
// registro it gives "tpx registro servidor|estado|enviar|local [CONEXION] [--carpeta DIR]", and
// for verificar the options of UnaDe come in parentheses, split by " | ".
std::string UsoOrden(const DeclaracionOrden& o) {
    std::string t = "tpx";
    if (!o.Nombre.empty()) t += " " + std::string(o.Nombre);
    for (auto f : o.Fijas) t += " " + std::string(f);
    if (!o.Acciones.empty()) {
        t += " ";
        for (std::size_t i = 0; i < o.Acciones.size(); ++i) t += (i ? "|" : "") + std::string(o.Acciones[i]);
    }
    if (!o.Libre.empty()) t += " [" + std::string(o.Libre) + "]";
    auto opcion = [](std::string_view nombre) {
        const Opcion* op = BuscoOpcion(nombre);
        return "--" + std::string(nombre) + (op->Valor.empty() ? "" : " " + std::string(op->Valor));
    };
    if (!o.UnaDe.empty()) {
        t += " (";
        for (std::size_t i = 0; i < o.UnaDe.size(); ++i) t += (i ? " | " : "") + opcion(o.UnaDe[i]);
        t += ")";
    }
    for (auto n : o.Obligatorias) t += " " + opcion(n);
    for (auto n : o.Optativas) t += " [" + opcion(n) + "]";
    return t;
}

}  // namespace

std::string LineaComandos::Valor(const std::string& opcion) const {
    auto it = Opciones.find(opcion);
    // A flag that was given also has the value "", so ask Tiene, not this, whether an option is
    // present.
    return it == Opciones.end() ? std::string() : it->second;
}

std::vector<OrdenDeclarada> OrdenesDeclaradas() {
    std::vector<OrdenDeclarada> lista;
    for (const auto& o : Ordenes()) {
        OrdenDeclarada d{std::string(o.Nombre), {}, {}};
        for (auto f : o.Fijas) d.Palabras.emplace_back(f);
        // The options of which one must be given are listed ahead of the required ones, as in the
        // usage line, and without any mark that sets them apart.
        for (auto n : o.UnaDe) d.Opciones.emplace_back(n);
        for (auto n : o.Obligatorias) d.Opciones.emplace_back(n);
        for (auto n : o.Optativas) d.Opciones.emplace_back(n);
        lista.push_back(std::move(d));
    }
    return lista;
}

// These stand in no row of the command table. LeoEn returns on either of them before it checks
// whether the command takes the options given.
std::vector<std::string> OpcionesGenerales() { return {"ayuda", "version"}; }

int SalidaDeUso(const std::string& orden) { return orden == "verificar" ? SalidaVerificarIlegible : SalidaUso; }

std::string PistaAyuda(const std::string& orden) {
    // An empty or unknown command falls back to the general hint, "Vea: tpx --ayuda"; for cupon it
    // is "Vea: tpx cupon --ayuda".
    return "Vea: tpx " + (orden.empty() || !BuscoOrden(orden) ? std::string() : orden + " ") + "--ayuda";
}

std::string TextoAyuda(const std::string& orden) {
    std::string t = "Uso:\n";
    for (const auto& o : Ordenes()) {
        // With a name, just its own row is printed; with none, every row is, the desktop program's
        // included. The exit codes follow in both cases.
        if (!orden.empty() && o.Nombre != orden) continue;
        t += "  " + UsoOrden(o) + "\n      " + std::string(o.Ayuda) + "\n";
    }
    if (orden.empty())
        t += "  tpx --version\n      muestra la versión\n"
             "  tpx [ORDEN] --ayuda   (también -h, --help)\n      muestra esta ayuda, o la de la orden\n";
    t += "Códigos de salida: 0 hecho, 1 error en la línea de órdenes, 2 pedido rechazado (o alguna cuota "
         "saltada), 3 otra falla, 130 interrumpido con Ctrl+C; verificar: 0 vale, 1 cambió, 4 no figura en el "
         "registro, 2 no es un cupón o la línea de órdenes está mal, 3 otra falla.\n";
    return t;
}

LineaComandos LineaComandos::Leo(int argc, char** argv) {
    // Declared outside the try so that the handler can still read the command when LeoEn throws
    // halfway. It is empty if the mistake came before the command word.
    LineaComandos l;
    try {
        LeoEn(l, argc, argv);
    } catch (ErrorUso& e) {
        e.Orden = l.Orden;
        // The exception is caught by reference and thrown again as the same object, so the command
        // set above travels with it.
        throw;
    }
    return l;
}

void LineaComandos::LeoEn(LineaComandos& l, int argc, char** argv) {
    std::vector<std::string> palabras;
    bool ordenLeida = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Both short forms become the one name in the table, so "-h --help" counts as a repeated
        // option.
        if (a == "-h" || a == "--help") a = "--ayuda";
        // A lone "-" is not taken for an option; it goes on as a word.
        if (a.size() > 1 && a[0] == '-') {
            if (a.rfind("--", 0) != 0 || a.size() == 2)
                throw ErrorUso("Opción desconocida: " + Mostrado(a) + ".");
            std::string nombre = a.substr(2), valor;
            // Only the first "=" splits, so "--bloque=a=b" has the value "a=b". A trailing one, as
            // in "--pdf=", leaves an empty value that is refused further down.
            const auto igual = nombre.find('=');
            const bool conIgual = igual != std::string::npos;
            if (conIgual) {
                valor = nombre.substr(igual + 1);
                nombre.resize(igual);
            }
            const Opcion* o = BuscoOpcion(nombre);
            if (!o) throw ErrorUso("Opción desconocida: --" + Mostrado(nombre) + ".");
            if (l.Opciones.count(nombre)) throw ErrorUso("La opción --" + nombre + " está repetida.");
            if (o->Valor.empty()) {
                if (conIgual) throw ErrorUso("La opción --" + nombre + " no lleva valor.");
            } else if (!conIgual) {
                if (i + 1 >= argc) throw ErrorUso("Falta el valor de la opción --" + nombre + " (" + std::string(o->Valor) + ").");
                valor = argv[++i];
                // A following argument that begins with a dash is taken for an option, not a
                // value. A value that really starts with one must be written with "=", as in
                // "--bloque=-x", since that form skips this test.
                if (valor.size() > 1 && valor[0] == '-')
                    throw ErrorUso("Falta el valor de la opción --" + nombre + " (" + std::string(o->Valor) +
                                   "): le sigue la opción " + Mostrado(valor) + ".");
            }
            if (!o->Valor.empty() && valor.empty())
                throw ErrorUso("La opción --" + nombre + " no puede quedar vacía (" + std::string(o->Valor) + ").");
            if (!o->Valor.empty()) VerificoForma(*o, valor);
            // Stored after its checks, so whatever is in the map has a known name and a value of
            // the right form. Later steps convert these values without testing them again.
            l.Opciones[nombre] = valor;
        } else if (!ordenLeida) {
            ordenLeida = true;
            // The first word that is no option is the command, even after options, as in "tpx
            // --json cupon". The test for empty text is needed because BuscoOrden("") finds the
            // desktop program's row, which an argument of "" must not select.
            if (!BuscoOrden(a) || a.empty()) throw ErrorUso("Orden desconocida: " + Mostrado(a) + ".");
            l.Orden = a;
        } else {
            l.Palabras.push_back(a);
        }
    }
    if (l.Tiene("version")) return;  // answered before anything else
    // The lookup cannot be null: the name is either "", which has a row, or one that was found in
    // the loop above.
    const DeclaracionOrden& orden = *BuscoOrden(l.Orden);
    // A command of actions: its action, then the free word when the action takes it.
    if (!orden.Acciones.empty()) {
        std::string lista;
        for (std::size_t i = 0; i < orden.Acciones.size(); ++i)
            lista += (i == 0 ? "" : i + 1 == orden.Acciones.size() ? " o " : ", ") + std::string(orden.Acciones[i]);
        // A wrong action is told even when help is asked for, while a missing one is told only
        // after the help test, so "tpx registro --ayuda" works.
        if (!l.Palabras.empty() &&
            std::find(orden.Acciones.begin(), orden.Acciones.end(), l.Palabras[0]) == orden.Acciones.end())
            throw ErrorUso("La orden " + l.Orden + " espera " + lista + " y no \"" + Mostrado(l.Palabras[0]) + "\".");
        if (l.Tiene("ayuda")) return;
        if (l.Palabras.empty()) throw ErrorUso("Falta " + lista + " después de tpx " + l.Orden + ".");
        // Only the first action takes the free word, and needs it.
        const bool lleva = l.Palabras[0] == orden.Acciones[0];
        if (lleva && l.Palabras.size() < 2)
            throw ErrorUso("Falta " + std::string(orden.Libre) + " después de tpx " + l.Orden + " " + l.Palabras[0] + ".");
        // "registro servidor X" may have two words and "registro estado" just one. The word quoted
        // is the first beyond that limit.
        if (l.Palabras.size() > (lleva ? 2u : 1u))
            throw ErrorUso("Palabra de más: \"" + Mostrado(l.Palabras[lleva ? 2 : 1]) + "\".");
    }
    // Words: the fixed ones in their order, then at most one free word.
    for (std::size_t k = 0; k < l.Palabras.size() && orden.Acciones.empty(); ++k) {
        const std::string& p = l.Palabras[k];
        // For "plantilla verificar ARCHIVO" there is one fixed word: position 0 must match it,
        // position 1 is the free word and position 2 is one too many. "base crear" has no free
        // word, so its position 1 is already refused.
        if (k < orden.Fijas.size()) {
            if (p != orden.Fijas[k])
                throw ErrorUso("La orden " + l.Orden + " espera \"" + std::string(orden.Fijas[k]) + "\" y no \"" +
                               Mostrado(p) + "\".");
        } else if (k > orden.Fijas.size() || orden.Libre.empty()) {
            throw ErrorUso("Palabra de más: \"" + Mostrado(p) + "\".");
        }
    }
    // Help is answered after the words were checked but before anything is required, so "tpx cupon
    // --ayuda" does not complain about missing options.
    if (l.Tiene("ayuda")) return;
    // The words given have matched in order, so their count is the index of the first fixed word
    // still missing. A missing free word is not refused here.
    if (l.Palabras.size() < orden.Fijas.size())
        throw ErrorUso("Falta \"" + std::string(orden.Fijas[l.Palabras.size()]) + "\" después de tpx " + l.Orden + ".");
    // The map is sorted by name, so of several options foreign to the command the first in that
    // order is told, not the first typed.
    for (const auto& [nombre, valor] : l.Opciones) {
        const bool propia = std::find(orden.Obligatorias.begin(), orden.Obligatorias.end(), nombre) !=
                                orden.Obligatorias.end() ||
                            std::find(orden.UnaDe.begin(), orden.UnaDe.end(), nombre) != orden.UnaDe.end() ||
                            std::find(orden.Optativas.begin(), orden.Optativas.end(), nombre) != orden.Optativas.end();
        if (!propia)
            throw ErrorUso(std::string(l.Orden.empty() ? "El programa" : "La orden " + l.Orden) +
                           " no lleva la opción --" + nombre + ".");
    }
    for (auto n : orden.Obligatorias)
        if (!l.Tiene(std::string(n)))
            throw ErrorUso("Falta la opción --" + std::string(n) + " " + std::string(BuscoOpcion(n)->Valor) + ".");
    if (!orden.UnaDe.empty()) {
        std::size_t dadas = 0;
        std::string lista;
        for (std::size_t i = 0; i < orden.UnaDe.size(); ++i) {
            // Each option present adds 1. The sum must be exactly 1; at 0 the message ends
            // plainly, and above that it adds that several are not allowed.
            dadas += l.Tiene(std::string(orden.UnaDe[i]));
            lista += (i == 0 ? "" : i + 1 == orden.UnaDe.size() ? " o " : ", ") + ("--" + std::string(orden.UnaDe[i]));
        }
        if (dadas != 1)
            throw ErrorUso("La orden " + l.Orden + " lleva una de estas opciones: " + lista + (dadas ? " (no varias)." : "."));
    }
    // The two answers are equal when both options are given or neither is, so one comparison
    // refuses both cases.
    if (l.Orden == "talonario" && l.Tiene("pdf") == l.Tiene("imprimir"))
        throw ErrorUso("El talonario va a un PDF (--pdf ARCHIVO) o a la impresora (--imprimir): una de las dos.");
    // Compared as numbers, because as text "9" would come after "10". Equal bounds are allowed and
    // select a single installment.
    if (l.Tiene("desde-cuota") && l.Tiene("hasta-cuota") &&
        std::stoll(l.Valor("desde-cuota")) > std::stoll(l.Valor("hasta-cuota")))
        throw ErrorUso("La opción --desde-cuota no puede ser mayor que --hasta-cuota.");
    // These can be compared as text: FechaValida required four, two and two digits, so
    // alphabetical order is date order, with "2024-02-01" before "2024-10-01".
    if (l.Tiene("vencen-desde") && l.Tiene("vencen-hasta") && l.Valor("vencen-desde") > l.Valor("vencen-hasta"))
        throw ErrorUso("La opción --vencen-desde no puede ser posterior a --vencen-hasta.");
}

std::string TextoJson(const std::string& s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"') r += "\\\"";
        else if (c == '\\') r += "\\\\";
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            r += buf;
        } else r += static_cast<char>(c);
    }
    return r + "\"";
}

}  // namespace tpx
