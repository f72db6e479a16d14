// "tpx verificar": a coupon brought to the counter, read from its payment line, its PDF417 block
// or a picture or PDF of it, compared with the register and with today's files.
#include <iostream>

#include "common/Formato.h"
#include "consola/LineaComandos.h"
#include "consola/Ordenes.h"
#include "corrida/CorridaCupon.h"
#include "corrida/Entorno.h"
#include "coupon/CuponPresentado.h"
#include "db/BaseDatos.h"
#include "ley/PerfilLey.h"
#include "report/LectorCuponImagen.h"

namespace tpx {
namespace {

// The words are the values of "estado" in the JSON output, without accents or blanks, so changing
// one changes what a program reading that output must match. The switch has no default, which lets
// the compiler warn when an enumerator is added and not handled.
const char* TextoEstado(EstadoCupon e) {
    switch (e) {
        case EstadoCupon::Vigente: return "vigente";
        case EstadoCupon::Cambiado: return "cambiado";
        case EstadoCupon::FueraDeRegistro: return "fuera-de-registro";
    }
    return "";
}

// The object is joined by hand: texts go through TextoJson, which quotes them, while numbers,
// booleans and null are written bare. A new text field needs the same call or the output stops
// being valid JSON.
std::string Json(const VerificacionCupon& v) {
    auto booleano = [](bool b) { return std::string(b ? "true" : "false"); };
    std::string j = "{\"estado\":" + TextoJson(TextoEstado(v.Estado())) + ",\"enRegistro\":" + booleano(v.EnRegistro()) +
                    ",\"vale\":" + booleano(v.Vale()) + ",\"veredicto\":" + TextoJson(v.Veredicto()) +
                    ",\"presentacion\":" + std::to_string(v.Leido.Presentacion) +
                    ",\"cuota\":" + std::to_string(v.Leido.Cuota) + ",\"lineaPago\":" + TextoJson(v.Leido.LineaPago) +
                    ",\"leyes\":[";
    for (std::size_t i = 0; i < v.Leyes.size(); ++i) j += (i ? "," : "") + std::to_string(v.Leyes[i]);
    // A coupon whose law was not settled has a null Perfil, written as null.
    j += "],\"ley\":" + (v.Perfil ? std::to_string(v.Perfil->NumeroLey) : std::string("null")) + ",\"copias\":[";
    for (std::size_t i = 0; i < v.Copias.size(); ++i) {
        const CopiaEmitida& c = v.Copias[i];
        // The separator is wrapped in std::string because the next operand is a literal, and two
        // character pointers cannot be added.
        j += std::string(i ? "," : "") + "{\"fecha\":" + TextoJson(MomentoLocal(c.Momento)) +
             ",\"usuario\":" + TextoJson(c.Usuario) + ",\"maquina\":" + TextoJson(c.Maquina) +
             ",\"via\":" + TextoJson(NombreVia(c.Via)) + ",\"lugar\":" + TextoJson(LugarDeCopia(c)) +
             ",\"ejemplar\":" + TextoJson(c.Copia) + "}";
    }
    j += "],\"comparacion\":[";
    for (std::size_t i = 0; i < v.Renglones.size(); ++i) {
        const RenglonComparacion& r = v.Renglones[i];
        j += std::string(i ? "," : "") + "{\"campo\":" + TextoJson(r.Campo) + ",\"enCupon\":" + TextoJson(r.EnPapel) +
             ",\"hoy\":" + TextoJson(r.Hoy) + ",\"igual\":" + booleano(r.Igual) + "}";
    }
    j += "],\"cambios\":[";
    for (std::size_t i = 0; i < v.Cambios.size(); ++i) j += (i ? "," : "") + TextoJson(v.Cambios[i]);
    j += "],\"lineaPagoHoy\":" + (v.HayCuponHoy ? TextoJson(v.LineaHoy) : std::string("null")) + "}";
    return j;
}

// A text padded with blanks to `ancho` characters (UTF-8 counted by characters).
std::string Columna(const std::string& t, std::size_t ancho) {
    // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 only continue a
    // character. "Cupón" has 6 bytes, its ó taking two, but n is 5, so a column of 26 gets 21
    // blanks.
    std::size_t n = 0;
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    // A text that fills or exceeds its column still gets one blank, so it never runs into the next
    // one.
    return t + std::string(n < ancho ? ancho - n : 1, ' ');
}

void Informe(const VerificacionCupon& v) {
    std::cout << "Cupón presentado: ";
    if (v.Perfil) std::cout << v.Perfil->TextoMenu() << ", ";
    std::cout << "presentación " << v.Leido.Presentacion << ", cuota " << v.Leido.Cuota << " (línea de pago "
              << v.Leido.LineaPago << ")\n";
    if (v.Leyes.size() > 1) {
        std::cout << "El plan figura en las leyes";
        for (int ley : v.Leyes) std::cout << " " << ley;
        std::cout << "\n";
    }
    if (v.EnRegistro()) {
        // EnRegistro() must imply at least one copy, since front() on an empty vector is
        // undefined. The first element is announced as the latest, so Copias has to come newest
        // first.
        std::cout << "Registro: " << v.Copias.size() << (v.Copias.size() == 1 ? " ejemplar" : " ejemplares")
                  << " con esta línea de pago; el último: " << DescripcionCopia(v.Copias.front()) << "\n";
    } else {
        std::cout << "Registro: este cupón no figura en el registro\n";
    }
    std::cout << Columna("", 26) << Columna("En el cupón", 32) << "Hoy\n";
    for (const RenglonComparacion& r : v.Renglones)
        std::cout << Columna(r.Campo, 26) << Columna(r.EnPapel, 32) << r.Hoy << (r.Igual ? "" : "   *") << "\n";
    for (const std::string& c : v.Cambios) std::cout << "Cambió: " << c << "\n";
    std::cout << v.Veredicto() << "\n";
}

}  // namespace

int OrdenVerificar(const LineaComandos& l, EntornoPrograma& entorno) {
    std::vector<CuponLeido> lecturas;
    try {
        // If several sources are given, the payment line wins over the block, and the block over
        // the image. All reading ends before the database is opened, so an unreadable coupon
        // returns its own exit code without touching it.
        if (l.Tiene("linea")) lecturas = LeoLineaPago(l.Valor("linea"));
        else if (l.Tiene("bloque")) lecturas = LeoBloquePDF417(l.Valor("bloque"));
        else lecturas = LeoCuponDeArchivo(std::filesystem::absolute(l.Valor("imagen")));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return SalidaVerificarIlegible;
    }
    try {
        // The inner try only rewords an opening error. Its ErrorTpx leaves this block and is
        // caught by the general handler below, which gives SalidaFalla.
        try {
            entorno.BaseDatos = BaseDatos::Abrir(entorno.ArchivoBaseDatos());
        } catch (const ErrorApertura& e) {
            throw ErrorTpx(MensajeAperturaBase(e.Numero()) + ".\n" + e.what());
        }
        PedidoVerificacion pedido{.Base = entorno.Base(), .Leyes = {}, .Hoy = Fecha::Hoy(),
                                  .CarpetaPrograma = entorno.CarpetaPrograma};
        // A law whose folder does not load is left out without a message; the comparison goes on
        // with the others and fails only when none remains.
        for (const PerfilLey* perfil : PerfilLey::Leyes())
            if (CargoCamino(entorno.Base(), *perfil, entorno.RutaActual).Correcta) pedido.Leyes.push_back(perfil);
        if (pedido.Leyes.empty())
            throw ErrorTpx("Ninguna ley está vinculada a la carpeta de su sistema de moratoria: no hay con qué comparar "
                           "el cupón. Vincule una con: tpx vincular --ley L --ubicacion CARPETA");
        const VerificacionCupon v = VerificoCuponPresentado(pedido, lecturas);
        if (l.Tiene("json")) std::cout << Json(v) << "\n";
        else Informe(v);
        // The exit code follows the state in both output forms, so a script can tell the outcomes
        // apart without reading the text.
        switch (v.Estado()) {
            case EstadoCupon::Vigente: return SalidaHecha;
            case EstadoCupon::Cambiado: return SalidaCuponCambiado;
            case EstadoCupon::FueraDeRegistro: return SalidaFueraDeRegistro;
        }
        return SalidaFalla;
    } catch (const ErrorCuponIlegible& e) {
        // A coupon found unreadable during the comparison ends with the same exit code as one that
        // failed at the first reading.
        std::cerr << e.what() << "\n";
        return SalidaVerificarIlegible;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return SalidaFalla;
    }
}

}  // namespace tpx
