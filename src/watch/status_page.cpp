/*
 * Builds the status page as one string from three fixed pieces, with the machine's name set
 * between the first two and the status JSON between the last two. In the browser the script shows
 * that JSON at once, then takes newer ones from the event stream "events", or asks for status.json
 * every 2 seconds where EventSource is missing. Both ways end in the script's show, which fills
 * the elements by their ids. The addresses are relative, so they follow the path the page is
 * served under.
 */
#include "watch/status_page.h"

namespace melotir::watch {
namespace {

// Works character by character, so an '&' it has written is never escaped again: A&B <1> becomes
// A&amp;B &lt;1&gt;. Bytes of multi-byte UTF-8 letters match no case and pass unchanged.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Ends inside the open title element; the escaped name follows, and kBody begins by closing the
// element.
constexpr const char* kHead = R"PAGE(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)PAGE";

// Ends in the middle of a script statement, so that the JSON put after it becomes the value of
// `initial`. The ids in the markup are the ones the script looks up; renaming one here without the
// other makes show fail at that element.
constexpr const char* kBody = R"PAGE(</title>
<style>
  body { margin: 0; font-family: sans-serif; background: #f2f2ef; color: #1d1d1b; }
  main { max-width: 36em; margin: 0 auto; padding: 0.8em 1em 2em; }
  h1 { font-size: 1.3em; margin: 0.2em 0 0.1em; }
  .job { color: #55554f; margin: 0 0 0.8em; }
  .state { font-size: 1.5em; font-weight: bold; margin: 0.3em 0; }
  .state.bad { color: #b3261e; } .state.good { color: #1f6f2b; } .state.wait { color: #8a5a00; }
  .bar { height: 1.6em; background: #d9d9d2; border-radius: 0.4em; overflow: hidden; }
  .bar div { height: 100%; width: 0; background: #3c8d40; transition: width 0.5s; }
  .bar.nopower div { background: #3aa6b9; }
  .percent { font-size: 2.2em; font-weight: bold; margin: 0.2em 0 0; }
  dl { display: grid; grid-template-columns: auto 1fr; gap: 0.25em 0.8em; margin: 0.8em 0; }
  dt { color: #55554f; } dd { margin: 0; font-variant-numeric: tabular-nums; }
  .plate { margin-top: 0.8em; text-align: center; }
  .plate img { width: 100%; max-width: 24em; image-rendering: pixelated; border: 1px solid #bbb; background: #121212; }
  .note { color: #77776f; font-size: 0.85em; margin-top: 1.2em; }
  .offline { color: #b3261e; }
</style>
</head>
<body>
<main>
<h1 id="machine"></h1>
<p class="job"><span id="picture"></span> <span id="size"></span></p>
<div id="state" class="state">Загрузка…</div>
<div id="bar" class="bar"><div id="fill"></div></div>
<div class="percent"><span id="percent">0</span> %</div>
<dl>
  <dt>Команды</dt><dd><span id="executed">0</span> из <span id="total">0</span></dd>
  <dt>Прошло</dt><dd id="elapsed">—</dd>
  <dt>Осталось</dt><dd id="left">—</dd>
  <dt>Связь</dt><dd id="link">—</dd>
  <dt>Ошибки</dt><dd id="errors">0</dd>
  <dt>Питание станка</dt><dd id="power">—</dd>
</dl>
<div class="plate"><img id="plate" alt="Пластина: выгравированное и оставшееся" src="plate.png"></div>
<p class="note">Обновлено: <span id="updated">—</span> <span id="offline" class="offline"></span><br>
Страница только показывает ход гравировки: станком с неё не управляют.</p>
</main>
<script>
"use strict";
var initial = )PAGE";

// The PAGE delimiter is needed: the script contains a bracket followed by a quote, which would end
// a plain raw string. Between messages tick counts on by itself: with elapsed_s 90, five seconds
// later it shows 00:01:35. Time left runs down only while engraving, so it stands still in a
// pause. The plate is fetched again when the executed count has changed, more than 3 seconds apart
// during a job but without delay once it has ended, so the last picture is complete. The changing
// query makes the browser load it anew.
constexpr const char* kScript = R"PAGE(;
var words = {
  idle: "Нет гравировки", waiting_machine: "Ожидание станка", engraving: "Гравировка",
  paused: "Пауза", power_lost: "Нет питания станка", finished: "Гравировка завершена",
  broken_off: "Гравировка прекращена", failed: "Гравировка остановлена из-за ошибки"
};
var linkWords = { idle: "нет передачи", sending: "в порядке", waiting: "станок просит подождать",
  error: "ошибки передачи", reopening: "порт открывается заново" };
var running = { waiting_machine: 1, engraving: 1, paused: 1, power_lost: 1 };
var last = null, lastAt = 0, plateShown = -1, plateAt = 0;
function $(id) { return document.getElementById(id); }
function clock(s) {
  if (s === null || s === undefined) return "—";
  s = Math.max(0, Math.round(s));
  var h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60;
  return (h < 10 ? "0" : "") + h + ":" + (m < 10 ? "0" : "") + m + ":" + (r < 10 ? "0" : "") + r;
}
function tick() {
  if (!last) return;
  var passed = running[last.state] ? (Date.now() - lastAt) / 1000 : 0;
  $("elapsed").textContent = clock(last.elapsed_s + passed);
  $("left").textContent = last.left_s === null ? "—" : clock(Math.max(0, last.left_s - (last.state === "engraving" ? passed : 0)));
}
function show(s) {
  last = s; lastAt = Date.now();
  $("machine").textContent = s.machine;
  document.title = s.machine + " — " + s.percent + " %";
  $("picture").textContent = s.picture;
  $("size").textContent = s.width_mm > 0 ? s.width_mm + " × " + s.height_mm + " мм" : "";
  var st = $("state");
  st.textContent = words[s.state] || s.state;
  if (s.state === "failed" && s.reason && s.reason !== "power") st.textContent += ": " + s.reason;
  if (s.state === "failed" && s.reason === "power") st.textContent += ": питание не вернулось вовремя";
  st.className = "state" + (s.state === "failed" || s.state === "power_lost" ? " bad" :
    s.state === "finished" ? " good" : s.state === "paused" || s.state === "waiting_machine" ? " wait" : "");
  $("fill").style.width = s.percent + "%";
  $("bar").className = "bar" + (s.powered ? "" : " nopower");
  $("percent").textContent = s.percent;
  $("executed").textContent = s.executed;
  $("total").textContent = s.total;
  $("link").textContent = linkWords[s.link] || s.link;
  $("errors").textContent = s.errors;
  $("power").textContent = s.powered ? "есть" : (s.power_off_left_s === null ? "нет" :
    "нет (отключение через " + s.power_off_left_s + " с)");
  $("updated").textContent = new Date(s.updated).toLocaleTimeString("ru-RU");
  $("offline").textContent = "";
  tick();
  var now = Date.now();
  if (s.executed !== plateShown && (now - plateAt > 3000 || !running[s.state])) {
    plateShown = s.executed; plateAt = now;
    $("plate").src = "plate.png?n=" + s.executed + "&t=" + now;
  }
}
function poll() {
  var r = new XMLHttpRequest();
  r.open("GET", "status.json");
  r.onload = function () { if (r.status === 200) show(JSON.parse(r.responseText)); };
  r.onerror = function () { $("offline").textContent = "(нет связи с программой)"; };
  r.send();
}
if (window.EventSource) {
  var events = new EventSource("events");
  events.onmessage = function (e) { show(JSON.parse(e.data)); };
  events.onerror = function () { $("offline").textContent = "(нет связи с программой, переподключение…)"; };
} else {
  poll(); setInterval(poll, 2000);
}
setInterval(tick, 1000);
show(initial);
</script>
</body>
</html>
)PAGE";

}  // namespace

// `statusJson` goes in unescaped as a JavaScript value, so it must be one complete JSON object: an
// empty string would leave a syntax error and the whole script would not run. The name given here
// is seen only in the title until the script replaces it; the heading is filled from the JSON's
// `machine`, as text and not as markup, and so needs no escaping.
std::string StatusPageHtml(const std::string& machineName, const std::string& statusJson) {
    // The JSON writes '<' as \u003c, so it cannot end the script early.
    return std::string(kHead) + htmlEscaped(machineName) + kBody + statusJson + kScript;
}

}  // namespace melotir::watch
