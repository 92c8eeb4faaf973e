// The overlay's look. It lives in a closed shadow root: the service's styles cannot reach it.
export const OVERLAY_CSS = `
:host{all:initial}
.layer{position:fixed;inset:0;z-index:2147483647;font:500 14px/1.2 "Segoe UI Variable Text","Segoe UI",system-ui,sans-serif;color:#ECEAF5;user-select:none;-webkit-user-select:none;cursor:default;transition:opacity .35s ease}
.layer.idle{opacity:0;cursor:none}
.layer.idle>*{pointer-events:none}
.shade{position:absolute;left:0;right:0;bottom:0;height:42%;pointer-events:none;background:linear-gradient(to top,rgba(9,11,18,.42),rgba(9,11,18,.12) 45%,transparent)}
.glass{background:rgba(30,33,48,.16);border:1px solid rgba(236,234,245,.14);backdrop-filter:blur(10px) saturate(115%);-webkit-backdrop-filter:blur(10px) saturate(115%);box-shadow:0 6px 20px rgba(9,11,18,.18),inset 0 1px 0 rgba(236,234,245,.10)}
button{border-radius:50%;display:inline-flex;align-items:center;justify-content:center;position:relative;padding:0;margin:0;color:#ECEAF5;font:inherit;cursor:pointer;transition:transform .15s,background-color .15s}
button:hover{transform:scale(1.06)}
button:active{transform:scale(.96)}
button:focus-visible{outline:2px solid #C8A4BD;outline-offset:3px}
button svg{width:55%;height:55%}
.center{position:absolute;left:50%;top:50%;transform:translate(-50%,-50%) scale(.92);display:flex;align-items:center;gap:40px;opacity:0;pointer-events:none;transition:opacity .2s,transform .2s}
.layer.showc .center{opacity:1;transform:translate(-50%,-50%) scale(1);pointer-events:auto}
.big{width:84px;height:84px}
.mid{width:60px;height:60px}
.mid small{position:absolute;left:50%;top:50%;transform:translate(-50%,-45%);font-size:10px;font-weight:700}
.flash{position:absolute;left:50%;top:50%;width:88px;height:88px;margin:-44px 0 0 -44px;border-radius:50%;display:flex;align-items:center;justify-content:center;pointer-events:none;opacity:0}
.flash.left{left:22%}
.flash.right{left:78%}
.flash svg{width:55%;height:55%}
.flash span{position:absolute;top:calc(100% + 26px);font-size:13px;font-weight:600;white-space:nowrap;text-shadow:0 1px 6px rgba(9,11,18,.8)}
.flash.go{animation:ruvo-flash .7s ease-out}
.layer.showc .flash.mid-flash{display:none}
@keyframes ruvo-flash{0%{opacity:0;transform:scale(.7)}18%{opacity:1;transform:scale(1)}65%{opacity:1}100%{opacity:0;transform:scale(1.25)}}
@keyframes ruvo-flash-still{0%,70%{opacity:1}100%{opacity:0}}
@media (prefers-reduced-motion:reduce){.flash.go{animation:ruvo-flash-still .7s linear}}
.bar{position:absolute;left:20px;right:20px;bottom:18px;display:flex;align-items:center;gap:12px;padding:8px 14px 8px 8px;border-radius:16px}
.bar button{width:36px;height:36px;background:transparent;border:0}
.bar button:hover{background:rgba(236,234,245,.1)}
.info{display:none;align-items:center;gap:10px;max-width:230px;min-width:0;padding-right:12px;border-right:1px solid rgba(236,234,245,.1)}
.info.has{display:flex}
.info img{width:64px;aspect-ratio:16/9;object-fit:cover;border-radius:6px;background:#191D2D;flex:none}
.info img[hidden]{display:none}
.names{min-width:0}
.names b,.names span{display:block;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.names b{font-size:13px;font-weight:600}
.names span{font-size:12px;color:#A5A4D1}
.time{font-variant-numeric:tabular-nums;min-width:118px;text-align:center;opacity:.92}
.scrub,.volume{-webkit-appearance:none;appearance:none;height:4px;margin:0;border-radius:999px;cursor:pointer;background:linear-gradient(#C8A4BD,#C8A4BD) 0 0/var(--p,0%) 100% no-repeat,rgba(236,234,245,.32)}
.scrub::-webkit-slider-thumb,.volume::-webkit-slider-thumb{-webkit-appearance:none;width:12px;height:12px;border-radius:50%;background:#ECEAF5;box-shadow:0 1px 4px rgba(9,11,18,.5)}
.scrub::-moz-range-thumb,.volume::-moz-range-thumb{width:12px;height:12px;border:0;border-radius:50%;background:#ECEAF5}
.scrub{flex:1;min-width:60px}
.vol{display:flex;align-items:center;gap:6px}
.vol svg{width:20px;height:20px}
.volume{width:84px}
.dim{opacity:.45;pointer-events:none}
@media (max-width:560px){
.bar{left:8px;right:8px;bottom:8px;gap:8px;padding:6px 10px 6px 6px;border-radius:12px}
.bar button{width:32px;height:32px}
.vol{display:none}
.info{max-width:none;padding-right:8px}
.info.has:not(.art){display:none}
.info img{width:44px}
.names{display:none}
.time{min-width:0;font-size:12px}
.center{gap:22px}
.big{width:60px;height:60px}
.mid{width:44px;height:44px}
.flash{width:64px;height:64px;margin:-32px 0 0 -32px}
}
`;
