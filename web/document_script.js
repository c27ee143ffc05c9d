// Injected into every top-level document of the main window, at document
// start. The workspace host is filled in at build time.
(function () {
  "use strict";
  var HOST = "@VELMORA_WORKSPACE_HOST@";
  var WEB_URL = "https://" + HOST + "/workspace";

  var marca = { app: true, versao: "5.5.1" };
  window.__VELMORA_IA__ = marca;
  window.__MIRANTE__ = marca;

  function abrirNaWeb() {
    window.open(WEB_URL + "#velmora-ia-web");
  }
  window.__velmoraIaAbrirNaWeb = abrirNaWeb;

  if (location.hostname !== HOST) return;
})();
