// Test-only: injected into every top-level document before the scripts under
// test. Time stands still until the test moves it with __relogio.advance(ms),
// which runs every timer that falls due, in order, with the clock set to its
// due time. Errors thrown by timers and by the page are kept for the test.
(function () {
  "use strict";
  var agora = 0;
  var proximoId = 1;
  var ordem = 0;
  var timers = new Map();
  var erros = [];
  var RealDate = Date;
  var inicio = RealDate.now();

  window.addEventListener("error", function (evento) {
    erros.push(String(evento.message));
  });

  function agendar(funcao, atraso, argumentos, repete) {
    var espera = Math.max(0, Number(atraso) || 0);
    var id = proximoId++;
    timers.set(id, {
      funcao: funcao,
      espera: espera,
      vence: agora + espera,
      ordem: ordem++,
      argumentos: argumentos,
      repete: repete,
    });
    return id;
  }

  window.setTimeout = function (funcao, atraso) {
    return agendar(funcao, atraso, Array.prototype.slice.call(arguments, 2), false);
  };
  window.setInterval = function (funcao, atraso) {
    return agendar(funcao, atraso, Array.prototype.slice.call(arguments, 2), true);
  };
  window.clearTimeout = window.clearInterval = function (id) {
    timers.delete(id);
  };

  function FakeDate() {
    if (!(this instanceof FakeDate)) return new RealDate(inicio + agora).toString();
    if (arguments.length === 0) return new RealDate(inicio + agora);
    var args = [null].concat(Array.prototype.slice.call(arguments));
    return new (Function.prototype.bind.apply(RealDate, args))();
  }
  FakeDate.prototype = RealDate.prototype;
  FakeDate.now = function () {
    return inicio + agora;
  };
  FakeDate.parse = RealDate.parse;
  FakeDate.UTC = RealDate.UTC;
  window.Date = FakeDate;

  function proximo(limite) {
    var escolhido = null;
    timers.forEach(function (timer, id) {
      if (timer.vence > limite) return;
      if (
        !escolhido ||
        timer.vence < escolhido.timer.vence ||
        (timer.vence === escolhido.timer.vence && timer.ordem < escolhido.timer.ordem)
      ) {
        escolhido = { id: id, timer: timer };
      }
    });
    return escolhido;
  }

  window.__relogio = {
    advance: function (ms) {
      var limite = agora + ms;
      for (var vez = proximo(limite); vez; vez = proximo(limite)) {
        var timer = vez.timer;
        agora = timer.vence;
        if (timer.repete) {
          timer.vence += Math.max(timer.espera, 1);
          timer.ordem = ordem++;
        } else {
          timers.delete(vez.id);
        }
        try {
          if (typeof timer.funcao === "function") timer.funcao.apply(window, timer.argumentos);
        } catch (e) {
          erros.push(String(e));
        }
      }
      agora = limite;
    },
    // What is scheduled: each timer's period and the time left until it runs.
    pending: function () {
      var lista = [];
      timers.forEach(function (timer) {
        lista.push({ delay: timer.espera, left: timer.vence - agora, repeat: timer.repete });
      });
      return lista;
    },
    now: function () {
      return agora;
    },
    errors: erros,
  };
})();
