// Extra webpack settings for the JupyterLab builder: the widget module's
// version comes from the Python package (tabulon/__init__.py), so the kernel
// side and the browser side always name the same version.
//
// The builder's licence report (static/third-party-licenses.json) takes the text of
// each bundled package from its licence file. A package that ships none states its
// licence in the "License" section of its README (@orchidjs/sifter, which tom-select
// bundles): that statement becomes its text. The builder creates its report plugin
// from the class it finds in its plugins' namespace when it configures the build,
// which happens after this file is loaded; the class is given the texts here.
const fs = require('fs');
const path = require('path');
const webpack = require('webpack');
const { WPPlugin } = require('@jupyterlab/builder/lib/webpack-plugins');

const init = fs.readFileSync(
  path.resolve(__dirname, '..', 'tabulon', '__init__.py'),
  'utf8'
);
const match = /^__widgets_version__\s*=\s*["']([^"']+)["']/m.exec(init);
if (!match) {
  throw new Error('tabulon/__init__.py defines no __widgets_version__');
}

const LICENCES_IN_README = ['@orchidjs/sifter'];

function readmeLicence(name) {
  const folder = path.dirname(require.resolve(`${name}/package.json`));
  const readme = fs.readFileSync(path.join(folder, 'README.md'), 'utf8');
  const section = /^## Licen[sc]e\s*$([\s\S]*?)(?=^## |(?![\s\S]))/im.exec(readme);
  if (!section || !section[1].trim()) {
    throw new Error(`${name} ships no licence file and its README states no licence`);
  }
  return section[1].trim().replace(/&copy;/g, '©') + '\n';
}

const licenceTexts = Object.fromEntries(
  LICENCES_IN_README.map(name => [name, readmeLicence(name)])
);
const Report = WPPlugin.JSONLicenseWebpackPlugin;
WPPlugin.JSONLicenseWebpackPlugin = class extends Report {
  constructor(options = {}) {
    super({
      ...options,
      licenseTextOverrides: { ...licenceTexts, ...(options.licenseTextOverrides || {}) }
    });
  }
};

module.exports = {
  plugins: [
    new webpack.DefinePlugin({
      TABULON_WIDGETS_VERSION: JSON.stringify(match[1])
    })
  ]
};
