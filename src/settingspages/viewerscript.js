// Runs in the viewer's own script world, apart from the page (whose scripts never
// run): reports the page's form controls, panels and objects, catches the submit
// event, and draws the colour panels. The page cannot reach this world.
(function () {
    'use strict';
    if (window.__lumenbox)
        return;
    var doc = document;
    var all = function (root, selector) {
        var find = root === doc ? Document.prototype.querySelectorAll
                                : Element.prototype.querySelectorAll;
        return Array.prototype.slice.call(find.call(root, selector));
    };
    var page = location.pathname;
    var fields = function () { return all(doc, 'input,select,textarea'); };
    var panels = all(doc, 'panel');
    var bridge = null;

    function controls() {
        var forms = all(doc, 'form');
        return fields().map(function (e) {
            return {
                name: e.getAttribute('name') || '',
                type: String(e.type || e.tagName).toLowerCase(),
                value: e.value == null ? '' : String(e.value),
                checked: !!e.checked,
                disabled: !!e.disabled,
                form: e.form ? forms.indexOf(e.form) : -1
            };
        });
    }
    function panelInfo() {
        return panels.map(function (p) {
            return {
                name: p.getAttribute('name') || '',
                type: p.getAttribute('type') || '',
                src: p.getAttribute('src') || ''
            };
        });
    }
    function objectInfo() {
        return all(doc, 'object').map(function (o) {
            var attributes = {};
            for (var i = 0; i < o.attributes.length; ++i)
                attributes[o.attributes[i].name.toLowerCase()] = o.attributes[i].value;
            var params = all(o, 'param').map(function (p) {
                return (p.getAttribute('name') || '') + '=' + (p.getAttribute('value') || '');
            });
            return { attributes: attributes, params: params };
        });
    }

    window.__lumenbox = {
        setValue: function (i, value) {
            var e = fields()[i];
            if (e)
                e.value = value;
        },
        setChecked: function (i, checked) {
            var e = fields()[i];
            if (e)
                e.checked = checked;
        },
        showPanel: function (i, color) {
            var p = panels[i];
            if (!p)
                return;
            var button = p.__lumenboxButton;
            if (!button) {
                button = doc.createElement('button');
                button.type = 'button';
                button.style.cssText = 'width:100%;height:100%;min-width:40px;min-height:20px;'
                                       + 'border:1px solid #808080;padding:0;margin:0;cursor:pointer';
                button.addEventListener('click', function (ev) {
                    ev.preventDefault();
                    if (bridge)
                        bridge.panelClicked(page, i);
                });
                p.style.display = 'inline-block';
                p.style.border = 'none';
                var w = parseInt(p.getAttribute('width'), 10), h = parseInt(p.getAttribute('height'), 10);
                p.style.width = (w > 0 ? w : 48) + 'px';
                p.style.height = (h > 0 ? h : 22) + 'px';
                p.appendChild(button);
                p.__lumenboxButton = button;
            }
            button.style.background = color ||
                'repeating-linear-gradient(45deg,#fff 0 4px,#ddd 4px 8px)';
            button.title = color || '';
        }
    };

    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.lumenbox;
        doc.addEventListener('submit', function (ev) {
            ev.preventDefault();
            var pairs = [];
            new FormData(ev.target).forEach(function (value, name) {
                if (typeof value === 'string')
                    pairs.push(name + '=' + value);
            });
            var by = ev.submitter;
            if (by && by.getAttribute('name'))
                pairs.push(by.getAttribute('name') + '=' + (by.value == null ? '' : by.value));
            bridge.submitted(page, pairs);
        }, true);
        var changed = function () { bridge.controlsChanged(page, controls()); };
        doc.addEventListener('input', changed, true);
        doc.addEventListener('change', changed, true);
        bridge.pageReady(page, controls(), panelInfo(), objectInfo());
    });
})();
