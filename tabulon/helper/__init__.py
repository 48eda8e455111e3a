"""tabulon.helper"""

from tabulon.helper.utils import (
    DEBUG_CODE,
    DF_NEW,
    DF_OLD,
    TabulonError,
    VSpace,
    check_df_name,
    collapsible_notification,
    exec_code,
    execute_asynchronously,
    get_dataframe_variable_names,
    list_to_string,
    log_action,
    log_error,
    log_jupyter_action,
    log_setup,
    log_view,
    notification,
    replace_code_placeholder,
    return_styled_df_as_widget,
    safe_cast,
    string_to_code,
)
from tabulon.helper.screen_outlets import (
    ErrorModal,
    FullParentModal,
    LoaderModal,
    SideWindow,
    TabWindow,
    Window,
    WindowToBeOverriden,
    WindowWithLoaderAndErrorModal,
    show_loader_and_maybe_error_modal,
)
from tabulon.helper.screen_viewables import (
    Loader,
    OutletManager,
    TabSection,
    TabViewable,
    Transformation,
    Viewable,
)
