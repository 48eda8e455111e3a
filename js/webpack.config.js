// Extra webpack settings for the JupyterLab builder: the widget module's
// version comes from the Python package (tabulon/__init__.py), so the kernel
// side and the browser side always name the same version.
const fs = require('fs');
const path = require('path');
const webpack = require('webpack');

const init = fs.readFileSync(
  path.resolve(__dirname, '..', 'tabulon', '__init__.py'),
  'utf8'
);
const match = /^__widgets_version__\s*=\s*["']([^"']+)["']/m.exec(init);
if (!match) {
  throw new Error('tabulon/__init__.py defines no __widgets_version__');
}

module.exports = {
  plugins: [
    new webpack.DefinePlugin({
      TABULON_WIDGETS_VERSION: JSON.stringify(match[1])
    })
  ]
};
