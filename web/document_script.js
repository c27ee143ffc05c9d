// Injected into every top-level document of the main window, at document
// start and before the page's own scripts. The workspace host is filled in at
// build time. It reaches the shell only through plain web behaviour: a new
// window carrying the open-in-web marker, and the document title.
(function () {
  "use strict";
  // Some engines run a document script in every frame as well; everything
  // here belongs to the top-level document, whose own code prepares the
  // Workspace's frames, so a frame gets nothing.
  if (window.top !== window) return;
  var HOST = "@VELMORA_WORKSPACE_HOST@";
  var WEB_URL = "https://" + HOST + "/workspace";

  var marca = { app: true, versao: "5.5.1" };
  window.__VELMORA_IA__ = marca;
  // The Workspace as deployed still reads the older name for its sign-in.
  window.__MIRANTE__ = marca;

  // The new-window hook turns a window carrying the marker into the
  // Workspace opened in the system browser, without the marker.
  function abrirNaWeb() {
    window.open(WEB_URL + "#velmora-ia-web");
  }
  window.__velmoraIaAbrirNaWeb = abrirNaWeb;

  if (location.hostname !== HOST) return;

  var CHAVE_SEGUIDAS = "velmoraia-retry";
  var CHAVE_ULTIMA = "velmoraia-retry-ultima";
  var SOBREPOSICOES =
    '[data-testid="notification-panel"],[role="dialog"],[role="menu"],[role="listbox"],' +
    "[data-radix-popper-content-wrapper],.vl-modal,[data-state=\"open\"]";

  var botao = null;
  var btnVisivel = true;
  var ultimo = "";

  // Other modifier keys are not looked at, so AltGr layouts keep the shortcut.
  function atalho(evento) {
    if (evento.ctrlKey && evento.shiftKey && (evento.key === "O" || evento.key === "o")) {
      evento.preventDefault();
      abrirNaWeb();
    }
  }

  // The page shares this origin's session storage and may write anything
  // there; a value that is no count must not turn the back-off into a loop.
  function lerContagem(chave) {
    var n = parseInt(sessionStorage.getItem(chave), 10);
    return n >= 0 ? n : 0;
  }

  function erroDeBorda() {
    var h1 = document.querySelector("h1");
    var cabecalho = (document.title || "") + " " + (h1 ? h1.textContent || "" : "");
    if (/Error 1102|exceeded resource limits|Error 52\d|Error 50[234]/i.test(cabecalho)) {
      return true;
    }
    // A long body is a real page that merely mentions an error.
    var corpo = document.body ? (document.body.innerText || "").trim() : "";
    return (
      corpo.length < 300 &&
      /^(Internal Server Error|Bad Gateway|Service Unavailable|Gateway Time-?out)/i.test(corpo)
    );
  }

  function elementoComEstilo(tag, estilo, texto) {
    var elemento = document.createElement(tag);
    if (estilo) elemento.style.cssText = estilo;
    if (texto) elemento.textContent = texto;
    return elemento;
  }

  function recuperar() {
    var n = lerContagem(CHAVE_SEGUIDAS);
    if (!erroDeBorda()) {
      if (n !== 0) sessionStorage.setItem(CHAVE_ULTIMA, String(n));
      sessionStorage.removeItem(CHAVE_SEGUIDAS);
      return false;
    }
    sessionStorage.setItem(CHAVE_SEGUIDAS, String(n + 1));

    var acao;
    var espera;
    if (/^\/api\/auth\//.test(location.pathname)) {
      // A session renewal: asking for this URL again would resend a renewal
      // token already used, and the server accepts that reuse only briefly
      // before it revokes the session, so go back to the Workspace soon.
      acao = function () {
        location.replace(WEB_URL);
      };
      espera = 1500;
    } else {
      acao = function () {
        location.reload();
      };
      espera = Math.min(1000 * Math.pow(2, n), 15000);
    }

    var sobreposicao = elementoComEstilo(
      "div",
      "position:fixed;inset:0;z-index:2147483647;display:flex;flex-direction:column;align-items:center;" +
        "justify-content:center;gap:14px;background:#0a0a0a;color:#e5e5e5;text-align:center;padding:24px;" +
        "font:15px/1.5 system-ui,'Segoe UI',sans-serif"
    );
    sobreposicao.id = "velmoraia-recuperando";
    sobreposicao.setAttribute("role", "status");
    sobreposicao.appendChild(
      elementoComEstilo(
        "div",
        "width:28px;height:28px;border:3px solid rgba(255,255,255,.12);border-top-color:#7c6cff;" +
          "border-radius:50%;animation:velmoraia-g .8s linear infinite"
      )
    );
    sobreposicao.appendChild(
      elementoComEstilo("style", "", "@keyframes velmoraia-g{to{transform:rotate(360deg)}}")
    );
    sobreposicao.appendChild(
      elementoComEstilo("div", "font-size:18px;font-weight:600", "O servidor está iniciando")
    );
    sobreposicao.appendChild(
      elementoComEstilo(
        "div",
        "color:#a3a3a3;max-width:420px",
        "Tentando de novo automaticamente" + (n !== 0 ? " (tentativa " + (n + 1) + ")" : "") + "…"
      )
    );
    var tentarAgora = elementoComEstilo(
      "button",
      "margin-top:4px;padding:9px 20px;border:0;border-radius:8px;background:#6d5dfc;color:#fff;" +
        "font:inherit;cursor:pointer",
      "Tentar agora"
    );
    tentarAgora.type = "button";
    tentarAgora.addEventListener("click", function () {
      acao();
    });
    sobreposicao.appendChild(tentarAgora);

    (document.body || document.documentElement).appendChild(sobreposicao);
    setTimeout(acao, espera);
    return true;
  }

  // The engine injects no script into frames, so the Workspace's iframe gets
  // its style and shortcut from here, once per document loaded into it.
  function prepararFrame(d) {
    if (!d || !d.documentElement || d.getElementById("velmoraia-frame-css")) return;
    var estilo = d.createElement("style");
    estilo.id = "velmoraia-frame-css";
    // The desktop edition has nothing to download.
    estilo.textContent = '[aria-label="Baixar apps"]{display:none!important}';
    (d.head || d.documentElement).appendChild(estilo);
    d.addEventListener("keydown", atalho, true);
  }

  // The button floats above the iframe; it steps aside while the Workspace
  // shows a panel, menu or dialog there, so that those stay usable.
  function ajustarPill(d) {
    var aberto = false;
    try {
      aberto = !!(d && d.querySelector(SOBREPOSICOES));
    } catch (e) {
      aberto = false;
    }
    if (aberto !== btnVisivel) return;
    btnVisivel = !aberto;
    // Inline and important: the button's own rules are important too, so
    // that the page's styles never reach it.
    if (aberto) {
      botao.style.setProperty("visibility", "hidden", "important");
    } else {
      botao.style.removeProperty("visibility");
    }
  }

  function criarIcone() {
    var svgNs = "http://www.w3.org/2000/svg";
    var icone = document.createElementNS(svgNs, "svg");
    icone.setAttribute("viewBox", "0 0 24 24");
    icone.setAttribute("fill", "none");
    icone.setAttribute("stroke", "currentColor");
    icone.setAttribute("stroke-width", "2");
    icone.setAttribute("stroke-linecap", "round");
    icone.setAttribute("stroke-linejoin", "round");
    icone.setAttribute("aria-hidden", "true");
    ["M14 3h7v7", "M10 14 21 3", "M21 14v5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5"].forEach(
      function (tracado) {
        var caminho = document.createElementNS(svgNs, "path");
        caminho.setAttribute("d", tracado);
        icone.appendChild(caminho);
      }
    );
    return icone;
  }

  function vigiarFrame() {
    var titulo = "";
    try {
      var quadro = document.querySelector("iframe");
      var d = quadro ? quadro.contentDocument : null;
      prepararFrame(d);
      ajustarPill(d);
      titulo = (d && d.title) || "";
    } catch (e) {
      titulo = "";
    }
    titulo = titulo.trim();
    if (titulo && titulo !== ultimo) {
      ultimo = titulo;
      document.title = titulo;
    }
  }

  function montar() {
    document.documentElement.setAttribute("data-velmora-ia", "1");
    if (recuperar()) return;
    marca.recuperacoes = lerContagem(CHAVE_ULTIMA);

    if (!/^\/workspace(\/|$)/.test(location.pathname)) return;
    if (document.getElementById("velmoraia-abrir-web")) return;

    // The page's own styles for buttons, spans and icons (a page may make
    // every button a full-width block) must not reach the button: each of
    // its parts starts from nothing and every rule of its own is important.
    var estilo = document.createElement("style");
    estilo.textContent =
      "#velmoraia-abrir-web{all:initial!important;position:fixed!important;right:14px!important;" +
      "bottom:34px!important;z-index:2147483646!important;display:flex!important;" +
      "align-items:center!important;gap:6px!important;box-sizing:border-box!important;" +
      "width:auto!important;height:auto!important;margin:0!important;padding:6px 11px!important;" +
      "border-radius:999px!important;border:1px solid rgba(255,255,255,.14)!important;" +
      "background:rgba(20,20,24,.82)!important;color:#e5e5e5!important;" +
      "font:500 12px/1 system-ui,'Segoe UI',sans-serif!important;cursor:pointer!important;" +
      "opacity:.6!important;backdrop-filter:blur(6px)!important;" +
      "transition:opacity .15s,background .15s!important}" +
      "#velmoraia-abrir-web:hover,#velmoraia-abrir-web:focus-visible{opacity:1!important;" +
      "background:rgba(109,93,252,.92)!important;outline:none!important}" +
      "#velmoraia-abrir-web svg{all:unset!important;display:block!important;width:13px!important;" +
      "height:13px!important;flex:none!important;fill:none!important;" +
      "stroke:currentColor!important;stroke-width:2px!important;stroke-linecap:round!important;" +
      "stroke-linejoin:round!important}" +
      "#velmoraia-abrir-web span{all:unset!important}";
    (document.head || document.documentElement).appendChild(estilo);

    botao = document.createElement("button");
    botao.id = "velmoraia-abrir-web";
    botao.type = "button";
    botao.title = "Abrir o Workspace no navegador (Ctrl+Shift+O)";
    botao.setAttribute("aria-label", "Abrir na web");
    botao.appendChild(criarIcone());
    var rotulo = document.createElement("span");
    rotulo.textContent = "Abrir na web";
    botao.appendChild(rotulo);
    botao.addEventListener("click", function () {
      abrirNaWeb();
    });
    (document.body || document.documentElement).appendChild(botao);

    btnVisivel = true;
    ultimo = "";
    setInterval(vigiarFrame, 1000);
  }

  document.addEventListener("keydown", atalho, true);
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", montar);
  } else {
    montar();
  }
})();
